// Watching and stopping a running server: the monitor's log lines (with a quick cadence; the
// product's own is covered by a GUI test), the stop of a whole process group, and the failure
// report.
#include "supervisor/monitor.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "app/startup_failure.h"
#include "supervisor/bring_up.h"
#include "supervisor/desktop_server.h"
#include "supervisor/process_tree.h"
#include "support/app_process.h"
#include "support/headless.h"
#include "support/server_fixture.h"
#include "support/temp_dir.h"

namespace vemo::supervisor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::read_file;
using test::TempDir;

// Only the cadence is quickened. The probe limits are the product's own, so each probe fails as it
// would in use.
constexpr MonitorTiming kQuick{300ms, 300ms, kMonitorProbeLimits};

// Each test starts one fixture as the registered server through start, then acts on its pid or on
// the app's DesktopServer state, and reads desktop.log to see what the monitor wrote.
class Supervision : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("SHELL", "/bin/sh", 1); }

  // Starts `fixture` as the registered server, watched with the quick cadence.
  void start(std::string_view fixture) {
    test::lay_out_resources(resources.path(), fixture);
    app = test::make_headless_app(home.path(), {}, {.env = {}, .resource_dir = resources.path()});
    auto url = bring_up_server(*app, {"token", "instance", test::free_loopback_port(), nullptr},
                               30s, kQuick);
    ASSERT_TRUE(url) << url.error().message;
    // The fixture writes its own pid to server.json; it is read only after bring_up_server has
    // reported the server ready.
    server_pid = json::parse(read_file(server_dir() / "server.json"))["pid"];
  }
  fs::path server_dir() const { return test::server_dir(resources.path()); }
  std::string desktop_log() const {
    return read_file(home.path() / ".local/share/app.vemo.agent/logs/desktop.log");
  }
  // Counts matches by restarting one character after each one, so overlapping matches count too:
  // "aa" in "aaa" counts twice. The log is read afresh on every call.
  size_t count(const std::string& fragment) const {
    const std::string log = desktop_log();
    size_t n = 0;
    for (size_t at = log.find(fragment); at != std::string::npos; at = log.find(fragment, at + 1)) {
      ++n;
    }
    return n;
  }
  // Polls until the fragment has been written at least once.
  bool wait_for_log(const std::string& fragment, std::chrono::milliseconds limit = 10s) const {
    return test::wait_until([&] { return count(fragment) > 0; }, limit);
  }

  TempDir home;
  TempDir resources;
  std::unique_ptr<host::headless::HeadlessApp> app;
  pid_t server_pid = -1;
};

TEST_F(Supervision, AServerKilledFromOutsideIsLoggedOnce) {
  start("ready.cjs");
  ::kill(server_pid, SIGKILL);
  // The line names the signal and points at server.log.
  const std::string line =
      "server process exited unexpectedly (signal: 9 (SIGKILL)); see server.log";
  ASSERT_TRUE(wait_for_log(line)) << desktop_log();
  // Once the monitor's thread has ended, nothing more can be written.
  ASSERT_TRUE(test::wait_until([] { return !test::thread_running("server-monitor"); }, 10s));
  // The two ready lines from bring-up say "server ready", not "server process", so a count of 1
  // means the exit was logged exactly once.
  EXPECT_EQ(count("server process"), 1u) << desktop_log();
}

TEST_F(Supervision, AServerThatExitsWithACodeIsLoggedWithIt) {
  ::setenv("FIXTURE_LIFETIME_MS", "500", 1);
  ::setenv("FIXTURE_EXIT_CODE", "3", 1);
  // The variables set just before start are inherited by the launched fixture, which exits with
  // code 3 after 500 ms.
  start("dies-later.cjs");
  EXPECT_TRUE(wait_for_log("server process exited unexpectedly (exit status: 3); see server.log"))
      << desktop_log();
}

TEST_F(Supervision, AHungServerRaisesOneAlarmAndIsNoticedWhenItAnswersAgain) {
  start("ready.cjs");
  // SIGSTOP freezes the server: it still exists, but no probe gets an answer.
  ASSERT_EQ(::kill(server_pid, SIGSTOP), 0);
  // Several failed passes in a row: still a single alarm.
  ASSERT_TRUE(wait_for_log("server process is alive but not answering")) << desktop_log();
  // At 300 ms per pass, this leaves room for some ten failing probes while the server is stopped.
  std::this_thread::sleep_for(3s);
  ::kill(server_pid, SIGCONT);
  ASSERT_TRUE(wait_for_log("server answering again after")) << desktop_log();
  const std::string log = desktop_log();
  EXPECT_EQ(count("not answering"), 1u) << log;
  EXPECT_EQ(count("answering again"), 1u) << log;
  // The alarm gives how many probes failed and over what time, with one decimal; the regex fixes
  // the count at 2.
  EXPECT_TRUE(std::regex_search(
      log, std::regex("server process is alive but not answering \\(2 probes failed over "
                      "[0-9]+\\.[0-9]s\\)\n")))
      << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("server answering again after [0-9]+\\.[0-9]s\n")))
      << log;
}

TEST_F(Supervision, ASingleMissedProbeIsNotLogged) {
  // The readiness probe is the first request, the monitor's first probe the second.
  ::setenv("FIXTURE_BAD_ANSWER", "2", 1);
  start("one-bad-answer.cjs");
  const fs::path seen = server_dir() / "identity-requests.json";
  // Five or more identity requests mean several good probes followed the bad one, so a logged miss
  // would have shown up by now.
  ASSERT_TRUE(test::wait_until(
      [&] { return fs::exists(seen) && json::parse(read_file(seen)).get<int>() >= 5; }, 15s));
  // Both bring-up lines contain "server ", so any line from the monitor would raise the count.
  EXPECT_EQ(count("server "), 2u) << "only the two ready lines:\n" << desktop_log();
}

TEST_F(Supervision, StopEndsTheServersGroupButNotAHelperThatLeftIt) {
  // grandchildren.cjs records two helpers in children.json: one in the server's group and one that
  // moved to a group of its own.
  start("grandchildren.cjs");
  const json children = json::parse(read_file(server_dir() / "children.json"));
  const pid_t in_group = children["inGroup"], own_group = children["ownGroup"];
  ASSERT_TRUE(test::process_alive(in_group));
  (*app->try_state<DesktopServer>())->stop();
  // The stop's terminations must finish before the group and the helpers are checked.
  EXPECT_TRUE(wait_for_terminations(5s));
  EXPECT_TRUE(test::wait_until([&] { return test::processes_in_group(server_pid).empty(); }, 3s));
  EXPECT_FALSE(test::process_alive(in_group));
  EXPECT_TRUE(test::process_alive(own_group)) << "a helper in a group of its own survives";
  ::kill(own_group, SIGKILL);
  // A second stop finds the slot empty.
  (*app->try_state<DesktopServer>())->stop();
}

// The server exits with status 4 after 500 ms and leaves a helper in its group that ignores
// SIGTERM. stop must still end that group although its leader is gone.
TEST_F(Supervision, AHelperLeftInTheGroupOfAServerThatDiedIsStoppedWithIt) {
  ::setenv("FIXTURE_LIFETIME_MS", "500", 1);
  start("stubborn-helper.cjs");
  const pid_t helper = json::parse(read_file(server_dir() / "children.json"))["inGroup"];
  ASSERT_TRUE(wait_for_log("server process exited unexpectedly (exit status: 4)")) << desktop_log();
  ASSERT_TRUE(test::process_alive(helper));
  (*app->try_state<DesktopServer>())->stop();
  ASSERT_TRUE(wait_for_terminations(10s));
  // SIGKILL has been sent by now; the process is gone once the kernel has delivered it.
  EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(helper); }, 5s))
      << "the helper ignoring SIGTERM survived";
}

// ignore-term.cjs ignores SIGTERM. The kill must not come before the 1900 ms bound, and the
// fixture's own line in server.log shows it received SIGTERM first.
TEST_F(Supervision, AServerIgnoringSigtermIsKilledAfterTheGracePeriod) {
  start("ignore-term.cjs");
  const auto stopped_at = std::chrono::steady_clock::now();
  (*app->try_state<DesktopServer>())->stop();
  ASSERT_TRUE(wait_for_terminations(10s));
  EXPECT_GE(std::chrono::steady_clock::now() - stopped_at, 1900ms) << "killed before the grace";
  EXPECT_FALSE(test::process_alive(server_pid));
  EXPECT_NE(read_file(home.path() / ".local/share/app.vemo.agent/logs/server.log")
                .find("fixture: SIGTERM ignored"),
            std::string::npos);
}

TEST_F(Supervision, DestroyingTheApplicationStopsTheServer) {
  start("ready.cjs");
  // Destroying the app alone, with no call to stop, must end the server.
  app.reset();
  EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(server_pid); }, 5s));
}

// A headless app in a fresh home; the tests replace it with one built with their own run-event
// handler.
class FailureReport : public ::testing::Test {
 protected:
  TempDir home;
  std::unique_ptr<host::headless::HeadlessApp> app = test::make_headless_app(home.path());
  std::string desktop_log() const {
    return read_file(home.path() / ".local/share/app.vemo.agent/logs/desktop.log");
  }
};

TEST_F(FailureReport, ShowsTheErrorDialogAndExitsWithOneOnceDismissed) {
  int exit_code = -1;
  host::Builder builder;
  // Records the code of the Exit run event; -1 means no exit has happened yet.
  builder.on_run_event([&](host::App&, host::RunEvent& event) {
    if (event.kind == host::RunEvent::Kind::Exit) exit_code = event.code;
  });
  app = test::make_headless_app(home.path(), std::move(builder));
  // Passing false as the last argument shows a dialog; the next test passes true for a launch at
  // login.
  app::report_startup_failure(*app, "Bundled Next.js server is missing: /x/desktop-server.cjs",
                              false);
  ASSERT_EQ(app->dialogs().size(), 1u);
  const auto& shown = app->dialogs()[0].dialog;
  EXPECT_EQ(shown.title, "Vemo Agent");
  EXPECT_EQ(shown.kind, host::DialogKind::Error);
  EXPECT_EQ(shown.message,
            "Vemo Agent could not start its background service.\n\nBundled Next.js server is "
            "missing: /x/desktop-server.cjs\n\nOpening the app again retries.");
  EXPECT_EQ(exit_code, -1) << "nothing ends before the dialog is dismissed";
  app->user_dismiss_dialog(0);
  // Dismissing the dialog lets the app exit with 1 as the event loop runs.
  EXPECT_TRUE(app->iterate_until([&] { return exit_code == 1; })) << exit_code;
  // The leading space is the one that follows the log line's timestamp.
  EXPECT_NE(desktop_log().find(
                " startup failed: Bundled Next.js server is missing: /x/desktop-server.cjs\n"),
            std::string::npos);
}

TEST_F(FailureReport, ALoginLaunchExitsWithOneWithoutADialog) {
  int exit_code = -1;
  host::Builder builder;
  builder.on_run_event([&](host::App&, host::RunEvent& event) {
    if (event.kind == host::RunEvent::Kind::Exit) exit_code = event.code;
  });
  app = test::make_headless_app(home.path(), std::move(builder));
  app::report_startup_failure(*app, "boom", true);
  EXPECT_TRUE(app->iterate_until([&] { return exit_code == 1; }));
  EXPECT_TRUE(app->dialogs().empty());
  EXPECT_NE(desktop_log().find(" startup failed: boom\n"), std::string::npos);
}

}  // namespace
}  // namespace vemo::supervisor
