// Links of the program's own scheme on the real program: the first launch's own link and those
// of later launches (the window on screen, hidden, or the program still starting) reach the page
// once each, with the launch's working folder; other arguments never do; a hostile command line
// is cut to its bounds; the second launch ends with 0 and brings the window forward.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "shell/open_links.h"
#include "support/app_process.h"
#include "support/page_control.h"
#include "support/server_fixture.h"
#include "support/temp_dir.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Links = std::vector<std::string>;

bool window_visible() {
  return std::system("xdotool search --onlyvisible --name '^Window Fixture$' >/dev/null 2>&1") == 0;
}

class OpenLinksGui : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home);
    fs::create_directories(control);
    fs::create_directories(elsewhere);
    // The page listens before it says it is ready, as a page that wants the links does.
    write_file(control / "initial.js",
               "window.vemoDesktop.listen('vemo-agent-open-url', function (e) {"
               "  report({event: 'links', urls: e.payload.urls, cwd: e.payload.cwd});"
               "}).then(function () { return invoke('app_ready', {reason: 'links'}); });");
  }

  AppOptions options(std::vector<std::string> args = {}) {
    AppOptions o;
    o.args = std::move(args);
    o.executable = executable;
    o.env["VEMO_TEST_CONTROL"] = control.string();
    o.working_dir = elsewhere;
    return o;
  }

  // A second launch: it hands its arguments over and ends with 0.
  void launch_again(std::vector<std::string> args) {
    AppProcess second(home, options(std::move(args)));
    auto status = second.wait_exit(30s);
    ASSERT_TRUE(status) << "the second launch kept running";
    ASSERT_TRUE(WIFEXITED(*status)) << second.output();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << second.output();
  }

  std::vector<json> delivered() const {
    std::vector<json> all;
    for (const auto& r : page.reports()) {
      if (r.is_object() && r.value("event", "") == "links") all.push_back(r);
    }
    return all;
  }

  TempDir root;
  fs::path home = root.path() / "home";
  fs::path control = root.path() / "control";
  fs::path elsewhere = root.path() / "started here";
  PageControl page{control};
  fs::path executable = make_bundle_copy(root.path() / "bundle", "window-pages.cjs");
};

TEST_F(OpenLinksGui, FirstAndLaterLaunchesHandTheirLinksToThePageOnce) {
  AppProcess app(home, options({"vemo://auth/callback?code=1", "--not-a-link"}));
  auto first = page.wait_report("links", 1, 30s);
  ASSERT_TRUE(first) << app.log_text() << app.output();
  EXPECT_EQ((*first)["urls"], json(Links{"vemo://auth/callback?code=1"}));
  EXPECT_EQ((*first)["cwd"], elsewhere.string());
  ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text();

  // On screen: only the link goes to the page.
  launch_again({"https://elsewhere.example/", "VEMO://open/a b", "/etc/passwd"});
  auto second = page.wait_report("links", 2);
  ASSERT_TRUE(second) << app.log_text();
  EXPECT_EQ((*second)["urls"], json(Links{"vemo://open/a%20b"}));

  // Hidden (closing only hides): the link comes with the window.
  page.page_runs("invoke('plugin:window|close');");
  ASSERT_TRUE(wait_until([] { return !window_visible(); }, 10s));
  launch_again({"vemo://third"});
  auto third = page.wait_report("links", 3);
  ASSERT_TRUE(third) << app.log_text();
  EXPECT_EQ((*third)["urls"], json(Links{"vemo://third"}));
  EXPECT_TRUE(wait_until(window_visible, 10s)) << app.log_text();

  // A launch without a link reopens and delivers nothing; a hostile one is cut to the bounds.
  launch_again({});
  std::vector<std::string> flood;
  for (int i = 0; i < 60; ++i)
    flood.push_back("vemo://n/" + std::to_string(i) + "/" + std::string(16 * 1024, 'x'));
  flood.push_back("vemo://too-long/" + std::string(shell::kMaxLinkBytes, 'y'));
  flood.push_back("vemo://odd/\"<>\x7f\xff");
  launch_again(flood);
  auto fourth = page.wait_report("links", 4);
  ASSERT_TRUE(fourth) << app.log_text();
  ASSERT_EQ((*fourth)["urls"].size(), shell::kMaxLinksPerLaunch);
  EXPECT_EQ((*fourth)["urls"][0], flood[0]);

  std::this_thread::sleep_for(1s);  // nothing else arrives, nothing twice
  EXPECT_EQ(delivered().size(), 4u);
  app.signal(SIGTERM);
  ASSERT_TRUE(app.wait_exit(20s));
}

TEST_F(OpenLinksGui, ALinkGivenWhileTheProgramStartsWaitsForThePage) {
  AppProcess app(home, options());
  // The first launch holds the name before its server answers; the second hands its link over
  // while the first is still starting.
  ASSERT_TRUE(wait_until([&] { return !app.log_text().empty(); }, 20s)) << app.output();
  launch_again({"vemo://early"});
  auto got = page.wait_report("links", 1, 30s);
  ASSERT_TRUE(got) << app.log_text() << app.output();
  EXPECT_EQ((*got)["urls"], json(Links{"vemo://early"}));
  EXPECT_EQ((*got)["cwd"], elsewhere.string());
  ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text();
  EXPECT_EQ(delivered().size(), 1u);
  app.signal(SIGTERM);
  ASSERT_TRUE(app.wait_exit(20s));
}

}  // namespace
}  // namespace vemo::test
