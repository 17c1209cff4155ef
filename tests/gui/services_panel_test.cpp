// The reference page's services panel (server/ui/services-panel.js) in the real program, on real
// services: its login item switch writes and removes the autostart entry, Copy reaches the X
// clipboard and Paste reads it back, and Open with lists the applications for the file chosen in
// the file chooser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "support/page_program.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string window_titled(const std::string& title) {
  std::string id = command_output("xdotool search --onlyvisible --name '^" + title +
                                  "$' 2>/dev/null | head -n1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

class ServicesPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.started()) << program.app().output();
    // The panel as the reference page loads it, into a page that has the panel's mount point.
    program.page_runs(
        "var mount = document.createElement('div'); mount.id = 'panels';"
        "document.body.appendChild(mount);" +
        read_file(fs::path(VEMO_SOURCE_DIR) / "server/ui/services-panel.js") +
        "report({event: 'mounted', found: !!document.getElementById('services-panel')});");
    auto mounted = program.wait_report("mounted");
    ASSERT_TRUE(mounted);
    ASSERT_TRUE(mounted->value("found", false));
  }

  // Clicks the panel's element `id`, waits `settle_ms`, and reports the text of the element
  // `shown` (and the login switch) as the `nth` report of kind `event`.
  json click(const std::string& id, const std::string& shown, const std::string& event,
             int settle_ms = 400) {
    program.page_runs(
        "document.getElementById('" + id + "').click(); setTimeout(function () {" +
        "report({event: '" + event + "', text: document.getElementById('" + shown +
        "').textContent, login: document.getElementById('services-login').checked});" + "}, " +
        std::to_string(settle_ms) + ");");
    auto seen = program.wait_report(event);
    return seen ? *seen : json();
  }

  PageProgram program;
  fs::path entry = program.home() / ".config/autostart/Vemo Agent.desktop";
};

TEST_F(ServicesPanel, LoginSwitchCopyPasteAndOpenWith) {
  EXPECT_FALSE(fs::exists(entry));
  json seen = click("services-login", "services-clipboard", "login-on", 800);
  EXPECT_TRUE(seen.value("login", false)) << seen;
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_NE(read_file(entry).find("--autostart"), std::string::npos);
  seen = click("services-login", "services-clipboard", "login-off", 800);
  EXPECT_FALSE(seen.value("login", true)) << seen;
  EXPECT_FALSE(fs::exists(entry));

  program.page_runs(
      "document.getElementById('services-text').value = 'from the panel \u2713';"
      "report({event: 'typed'});");
  ASSERT_TRUE(program.wait_report("typed"));
  seen = click("services-copy", "services-clipboard", "copied");
  EXPECT_EQ(seen.value("text", ""), "copied \"from the panel \u2713\"");
  EXPECT_EQ(command_output("timeout 10 xclip -o -selection clipboard 2>/dev/null"),
            "from the panel \u2713");
  seen = click("services-paste", "services-clipboard", "pasted");
  EXPECT_EQ(seen.value("text", ""), "pasted \"from the panel \u2713\"");

  // Open with: the chooser opens, the file typed into it is listed for.
  const fs::path file = program.home() / "notes.txt";
  write_file(file, "plain text\n");
  program.page_runs("document.getElementById('services-open-with').click();");
  std::string chooser;
  ASSERT_TRUE(wait_until(
      [&] { return !(chooser = window_titled("Choose a file to open with")).empty(); }, 15s));
  command_output("xdotool windowfocus --sync " + chooser + " 2>/dev/null");
  // The chooser opens on its recent files, where typing searches: to the home folder first.
  ASSERT_EQ(std::system("xdotool key --delay 60 alt+Home"), 0);
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(std::system("xdotool key --delay 60 ctrl+l"), 0);
  ASSERT_EQ(std::system(("xdotool type --delay 20 '" + file.string() + "'").c_str()), 0);
  ASSERT_EQ(std::system("xdotool key --delay 60 Return"), 0);
  const std::string quoted = json(file.string()).dump();
  program.page_runs(
      "(function wait(n) {"
      "  var text = document.getElementById('services-apps').textContent;"
      "  var done = text.indexOf('listing') !== 0 && text.indexOf(" +
      quoted +
      ") >= 0;"
      "  if (!done && n > 0) return setTimeout(wait, 100, n - 1);"
      "  report({event: 'apps', text: text,"
      "    buttons: document.getElementById('services-app-list').children.length});"
      "})(150);");
  auto apps = program.wait_report("apps");
  ASSERT_TRUE(apps);
  // Whatever this machine has installed: the list answers for the chosen file, one button an
  // application.
  const std::string text = apps->value("text", "");
  EXPECT_TRUE(text.ends_with(" for " + file.string())) << text;
  const int buttons = apps->value("buttons", -1);
  EXPECT_EQ(text, buttons ? std::to_string(buttons) + " for " + file.string()
                          : "none for " + file.string());
}

}  // namespace
}  // namespace vemo::test
