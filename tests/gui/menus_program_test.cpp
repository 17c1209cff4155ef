// The real program's menus under Xvfb, played with real key presses: the menu bar's own items
// reach the page as events, page-described popups reply the chosen id or null, Close Window hides
// the window and Quit ends the program with its server.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/app_process.h"
#include "support/server_fixture.h"
#include "support/x_windows.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ProgramMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    prefer_random_port(home.path());
    AppOptions options;
    options.executable = make_bundle_copy(root.path(), "menus-server.cjs");
    app = std::make_unique<AppProcess>(home.path(), options);
    ASSERT_TRUE(wait_until([&] { return !reports("loaded").empty(); }, 30s)) << app->output();
    ASSERT_TRUE(wait_until([&] { return !visible_window().empty(); }, 20s))
        << "the main window never showed";
  }

  fs::path server_folder() const { return server_dir(root.path() / "lib/vemo-agent"); }

  // The values of the page's reports of `kind`, oldest first.
  std::vector<json> reports(std::string_view kind) const {
    std::vector<json> found;
    std::istringstream lines(read_file(server_folder() / "reports.jsonl"));
    for (std::string line; std::getline(lines, line);) {
      auto parsed = json::parse(line, nullptr, false);
      if (parsed.is_object() && parsed.value("kind", "") == kind) found.push_back(parsed["value"]);
    }
    return found;
  }

  std::string visible_window() const { return visible_window_of(app->pid()); }
  // The program's visible windows, its open menus included.
  size_t visible_windows() const { return visible_windows_of(app->pid()).size(); }
  void press(const std::string& keys) { ASSERT_TRUE(press_keys_in(app->pid(), keys)) << keys; }

  void ask_for_popup(const json& args) {
    write_file(server_folder() / "next-popup.json.tmp", args.dump());
    fs::rename(server_folder() / "next-popup.json.tmp", server_folder() / "next-popup.json");
  }

  TempDir home;
  TempDir root;
  std::unique_ptr<AppProcess> app;
};

TEST_F(ProgramMenus, OwnItemsReachThePageAndPopupsReplyTheChoice) {
  press("ctrl+n ctrl+comma ctrl+m");
  ASSERT_TRUE(wait_until([&] { return reports("menu-action").size() >= 3; }, 10s)) << app->output();
  EXPECT_EQ(reports("menu-action"),
            (std::vector<json>{"new-session", "settings-general", "settings-models"}));

  const json items =
      json::array({{{"kind", "item"}, {"id", "rename"}, {"text", "Rename"}, {"enabled", true}},
                   {{"kind", "separator"}},
                   {{"kind", "item"}, {"id", "delete"}, {"text", "Delete"}, {"enabled", false}}});
  ask_for_popup({{"items", items}, {"at", {{"x", 40}, {"y", 40}}}});
  ASSERT_TRUE(app->wait_for_log("popup #1 open (3 entries)")) << app->output();
  press("Down Return");
  ASSERT_TRUE(wait_until([&] { return !reports("popup").empty(); }, 10s));
  EXPECT_EQ(reports("popup")[0], json({{"ok", "rename"}}));
  EXPECT_TRUE(app->wait_for_log("popup #1 selected Some(\"rename\")"));

  ask_for_popup({{"items", items}});
  ASSERT_TRUE(app->wait_for_log("popup #2 open (3 entries)")) << app->output();
  press("Escape");
  ASSERT_TRUE(wait_until([&] { return reports("popup").size() >= 2; }, 10s));
  EXPECT_EQ(reports("popup")[1], json({{"ok", nullptr}}));
  EXPECT_TRUE(app->wait_for_log("popup #2 selected None"));
  const auto messages = app->log_messages();
  EXPECT_NE(
      std::find_if(messages.begin(), messages.end(),
                   [](const std::string& m) { return m.starts_with("popup #2 closed after "); }),
      messages.end());
}

// Two quick requests: the second popup closes the first, whose call ends at once without a choice
// (long before any key is pressed), and the keys reach the second.
TEST_F(ProgramMenus, SecondPopupClosesTheFirstWhoseCallEndsAtOnce) {
  const json items =
      json::array({{{"kind", "item"}, {"id", "rename"}, {"text", "Rename"}, {"enabled", true}}});
  ask_for_popup({{"items", items}});
  ASSERT_TRUE(app->wait_for_log("popup #1 open (1 entries)")) << app->output();
  ask_for_popup({{"items", items}, {"at", {{"x", 40}, {"y", 40}}}});
  ASSERT_TRUE(app->wait_for_log("popup #2 open (1 entries)")) << app->output();
  ASSERT_TRUE(wait_until([&] { return !reports("popup").empty(); }, 10s));
  EXPECT_EQ(reports("popup")[0], json({{"ok", nullptr}}));
  EXPECT_TRUE(app->wait_for_log("popup #1 selected None"));
  press("Down Return");
  ASSERT_TRUE(wait_until([&] { return reports("popup").size() >= 2; }, 10s));
  EXPECT_EQ(reports("popup")[1], json({{"ok", "rename"}}));
  EXPECT_TRUE(app->wait_for_log("popup #2 selected Some(\"rename\")"));
}

TEST_F(ProgramMenus, CloseWindowHidesTheWindowAndTheProgramRuns) {
  press("ctrl+w");
  ASSERT_TRUE(wait_until([&] { return visible_window().empty(); }, 10s));
  EXPECT_FALSE(app->wait_exit(1s).has_value()) << "closing the window must not quit";
}

TEST_F(ProgramMenus, QuitFromTheMenuEndsTheProgramAndItsServer) {
  const pid_t server = json::parse(read_file(server_folder() / "server.json"))["pid"].get<pid_t>();
  ASSERT_TRUE(process_alive(server));
  // F10 opens the first menu, the application menu, once the page has left the key; Up wraps to
  // its last item, Quit.
  press("F10");
  ASSERT_TRUE(wait_until([&] { return visible_windows() >= 2; }, 10s)) << "no menu opened";
  ASSERT_EQ(std::system("xdotool key --delay 80 Up Return"), 0);
  auto status = app->wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << app->output();
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(app->log_messages().back(), "exit");
  EXPECT_TRUE(wait_until([&] { return !process_alive(server); }, 10s));
}

}  // namespace
}  // namespace vemo::test
