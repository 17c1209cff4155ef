// The real program under Xvfb: it starts, logs its first line, and a quit request from the system
// ends it cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "support/app_process.h"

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
