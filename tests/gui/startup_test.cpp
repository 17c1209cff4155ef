// The real program under Xvfb: it starts, logs its first line, and a quit request from the system
// ends it cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "support/app_process.h"
#include "support/x_windows.h"

namespace vemo::test {
namespace {

TEST(Startup, LogsItsPidAndEndsWithStatusZeroOnQuitSignals) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir home;
    AppProcess app(home.path());
    const std::string first_line = "startup v0.8.9 pid " + std::to_string(app.pid()) + " (linux)";
    ASSERT_TRUE(app.wait_for_log(first_line)) << app.output();
    app.signal(signal_number);
    auto status = app.wait_exit();
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    ASSERT_TRUE(WIFEXITED(*status)) << app.output();
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const auto messages = app.log_messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), first_line);
    EXPECT_EQ(messages.back(), "exit");
  }
}

}  // namespace
}  // namespace vemo::test

namespace vemo::test {
namespace {

// Input the program cannot use must not crash it: it keeps running until a quit request ends it.
// Without a data folder the server cannot start, so the failure report is up when the quit
// arrives and the status stays 1: a failure is never reported as success.
TEST(Startup, SurvivesBadEnvironment) {
  struct Case {
    const char* name;
    std::function<AppOptions(const TempDir&)> options;
    bool logs;
    int status;
  };
  const Case cases[] = {
      {"no HOME", [](const TempDir&) { return AppOptions{.unset_env = {"HOME"}}; }, false, 1},
      {"log folder is a plain file",
       [](const TempDir& home) {
         write_file(home.path() / ".local/share/app.vemo.agent/logs", "plain file");
         return AppOptions{};
       },
       false, 1},
      {"token not UTF-8",
       [](const TempDir&) {
         return AppOptions{.env = {{"VEMO_DESKTOP_API_TOKEN", std::string(40, 'a') + "\xff"}}};
       },
       true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    AppProcess app(home.path(), c.options(home));
    if (c.logs) {
      ASSERT_TRUE(app.wait_for_log("startup v0.8.9 pid")) << app.output();
    } else {
      // Nothing to log to: the failure report on screen says the start has failed.
      ASSERT_TRUE(wait_until([&] { return !visible_window_of(app.pid()).empty(); }, 20s))
          << app.output();
    }
    ASSERT_FALSE(app.wait_exit(0ms).has_value()) << "ended by itself: " << app.output();
    app.signal(SIGTERM);
    auto status = app.wait_exit();
    ASSERT_TRUE(status && WIFEXITED(*status)) << app.output();
    EXPECT_EQ(WEXITSTATUS(*status), c.status) << app.output();
    if (!c.logs) {
      EXPECT_FALSE(std::filesystem::exists(app.desktop_log()));
    }
  }
}

}  // namespace
}  // namespace vemo::test
