// The real program with fixture servers: a failed start and its dialog, a login launch that fails
// silently, the monitor at its real cadence, and what is left of the server after the program
// ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "support/app_process.h"
#include "support/server_fixture.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Maps a wait status to one comparable number: no status (still running when the wait ended) gives
// -1000, an end by signal gives the negated signal number (SIGKILL gives -9), and a normal exit
// gives its exit status, so a gtest failure shows which of the three happened.
int exit_code(std::optional<int> status) {
  if (!status) return -1000;
  if (!WIFEXITED(*status)) return -WTERMSIG(*status);
  return WEXITSTATUS(*status);
}

// Each test gets a fresh `home` for the program's HOME and a fresh `root` that holds the program's
// bundle copy and its resource folder.
class RealProgram : public ::testing::Test {
 protected:
  // The program copied next to a resource folder whose server is `entry`.
  AppOptions bundle(std::optional<std::string_view> entry) {
    AppOptions options;
    // With `std::nullopt`, the tests below expect the "server is missing" line naming
    // desktop-server.cjs in server_folder().
    options.executable = make_bundle_copy(root.path(), entry);
    return options;
  }
  // The fixture servers write their JSON reports (children.json, server.json) here, so those
  // reports are read only after the "server ready" log line.
  fs::path server_folder() const { return server_dir(root.path() / "lib/vemo-agent"); }
  // json::parse throws if the report is missing or not yet complete JSON, which is why callers
  // first wait for readiness.
  json server_report(const std::string& name) const {
    return json::parse(read_file(server_folder() / name));
  }

  TempDir home;
  TempDir root;
};

TEST_F(RealProgram, AFailedStartShowsTheErrorDialogAndEndsWithOneWhenDismissed) {
  AppProcess app(home.path(), bundle(std::nullopt));
  const std::string script = (server_folder() / "desktop-server.cjs").string();
  // The failure must be logged before the dialog is looked for, so a missing dialog is not
  // confused with a start that never got this far.
  ASSERT_TRUE(app.wait_for_log("startup failed: Bundled Next.js server is missing: " + script))
      << app.output();
  // Polled rather than `search --sync`: a search that meets a window going away (the previous
  // test's) fails with BadWindow instead of waiting on.
  std::string window;
  wait_until(
      [&] {
        window = command_output("xdotool search --onlyvisible --name '^Vemo Agent$' 2>/dev/null");
        return !window.empty();
      },
      20s);
  ASSERT_FALSE(window.empty()) << "no dialog on screen";
  EXPECT_FALSE(app.wait_exit(500ms)) << "the program waits for the dialog";
  // xdotool prints one window id per line; only the first is focused and sent Return.
  const std::string id = window.substr(0, window.find('\n'));
  std::system(("xdotool windowfocus --sync " + id + " key Return").c_str());
  // Dismissing the dialog is what lets the program end, and a failed start must end with 1, not 0.
  EXPECT_EQ(exit_code(app.wait_exit()), 1) << app.output();
  const auto messages = app.log_messages();
  // Three messages: the startup line, the failure line and "exit".
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[2], "exit");
}

TEST_F(RealProgram, AFailedLoginLaunchEndsWithOneAndNoDialog) {
  auto options = bundle(std::nullopt);
  // A login launch shows no dialog, so the program must end by itself with no key pressed.
  options.args = {"--autostart"};
  AppProcess app(home.path(), options);
  EXPECT_EQ(exit_code(app.wait_exit()), 1) << app.output();
  const auto messages = app.log_messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(messages[1].starts_with("startup failed: Bundled Next.js server is missing: "));
  EXPECT_EQ(messages[2], "exit");
}

TEST_F(RealProgram, QuitStopsTheServersWholeGroupButNotAHelperThatLeftIt) {
  AppProcess app(home.path(), bundle("grandchildren.cjs"));
  ASSERT_TRUE(app.wait_for_log("server ready at http://127.0.0.1:")) << app.output();
  const json children = server_report("children.json");
  // "server" is the server's pid, which leads its own group; "ownGroup" is a helper that moved
  // into a group of its own.
  const pid_t server = children["server"], own_group = children["ownGroup"];
  // Checked before the quit, so the emptiness check afterwards proves the group was stopped.
  ASSERT_FALSE(processes_in_group(server).empty());
  app.signal(SIGTERM);
  EXPECT_EQ(exit_code(app.wait_exit()), 0) << app.output();
  EXPECT_EQ(app.log_messages().back(), "exit");
  // Polled, because group members may still be dying after the program has exited.
  EXPECT_TRUE(wait_until([&] { return processes_in_group(server).empty(); }, 10s))
      << "left in the server's group";
  // The helper outside the group must survive the quit; it is killed here so it does not outlive
  // the test.
  EXPECT_TRUE(process_alive(own_group));
  ::kill(own_group, SIGKILL);
}

TEST_F(RealProgram, AServerIgnoringSigtermIsKilledBeforeTheProgramEnds) {
  AppProcess app(home.path(), bundle("ignore-term.cjs"));
  ASSERT_TRUE(app.wait_for_log("server ready at http://127.0.0.1:")) << app.output();
  // The fixture ignores SIGTERM, so the program's exit with 0 must already have killed it; there
  // is no waiting before the check.
  const pid_t server = server_report("server.json")["pid"];
  app.signal(SIGTERM);
  EXPECT_EQ(exit_code(app.wait_exit()), 0) << app.output();
  EXPECT_FALSE(process_alive(server));
}

TEST_F(RealProgram, AServerKilledFromOutsideIsLoggedByTheMonitor) {
  AppProcess app(home.path(), bundle("ready.cjs"));
  ASSERT_TRUE(app.wait_for_log("server ready at http://127.0.0.1:")) << app.output();
  ::kill(server_report("server.json")["pid"].get<pid_t>(), SIGKILL);
  EXPECT_TRUE(app.wait_for_log(
      "server process exited unexpectedly (signal: 9 (SIGKILL)); see server.log", 15s))
      << app.log_text();
  app.signal(SIGTERM);
  EXPECT_EQ(exit_code(app.wait_exit()), 0);
}

TEST(RealServer, TheApiTokenNeverReachesAFile) {
  TempDir home;
  // A distinctive value, so any file that contains it can only have got it from this environment
  // variable.
  const std::string token = "tok-5e0c3b7a9f1d2e4c6b8a0f9e7d5c3b1a2f4e6d8c";
  AppOptions options;
  options.env["VEMO_DESKTOP_API_TOKEN"] = token;
  {
    AppProcess app(home.path(), options);
    ASSERT_TRUE(app.wait_for_log("server ready at http://127.0.0.1:")) << app.output();
    app.signal(SIGTERM);
    ASSERT_EQ(exit_code(app.wait_exit()), 0) << app.output();
  }
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(read_file(entry.path()).find(token), std::string::npos) << entry.path();
  }
  // Requires at least three files, so that a scan over an almost empty folder cannot pass.
  EXPECT_GE(files, 3u) << "desktop.log, server.log and ui-prefs.json at least";
}

}  // namespace
}  // namespace vemo::test
