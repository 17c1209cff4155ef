// The real program under Xvfb: it starts, logs its first line, and a quit request from the system
// ends it cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

#include "support/app_process.h"
#include "support/server_fixture.h"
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

// A full disk under the data folder: nothing can be logged or stored, and the program starts all
// the same (the server's first log line used to end it, and the start with it).
TEST(Startup, StartsOnAFullDisk) {
  TempDir home;
  const std::filesystem::path data = home.path() / ".local/share";
  std::filesystem::create_directories(data);
  if (std::system(
          ("mount -t tmpfs -o size=256k tmpfs '" + data.string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "a tmpfs cannot be mounted here (it needs root with CAP_SYS_ADMIN)";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { (void)std::system(("umount -l '" + path + "'").c_str()); }
  } unmount{data.string()};
  std::filesystem::create_directories(data / "app.vemo.agent/logs");
  (void)std::system(("cat /dev/zero > '" + (data / "filler").string() + "' 2>/dev/null").c_str());
  ASSERT_NE(std::system(("echo x > '" + (data / "probe").string() + "' 2>/dev/null").c_str()), 0)
      << "the disk is not full";

  AppProcess app(home.path());
  ASSERT_TRUE(wait_until([&] { return !visible_window_of(app.pid()).empty(); }, 60s))
      << app.output();
  // The server leads its group (the login shell may still be running in another).
  pid_t server = 0;
  for (pid_t group : child_groups(app.pid())) {
    if (read_file("/proc/" + std::to_string(group) + "/cmdline").find("desktop-server") !=
        std::string::npos) {
      server = group;
    }
  }
  ASSERT_GT(server, 0) << "no server running: " << app.output();
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(process_alive(server)) << "the server ended: " << app.output();
  EXPECT_FALSE(app.wait_exit(0ms).has_value()) << app.output();
  app.signal(SIGTERM);
  auto status = app.wait_exit();
  ASSERT_TRUE(status && WIFEXITED(*status)) << app.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << app.output();
}

// Started under nohup, the program keeps the hangup ignored and lives on; a quit request still
// ends it.
TEST(Startup, KeepsAHangupIgnoredByItsStarter) {
  TempDir home;
  AppProcess app(home.path(), AppOptions{.args = {bundle_executable().string()},
                                         .executable = "/usr/bin/nohup"});
  ASSERT_TRUE(app.wait_for_log("startup v0.8.9 pid " + std::to_string(app.pid()))) << app.output();
  app.signal(SIGHUP);
  EXPECT_FALSE(app.wait_exit(1500ms).has_value()) << "a hangup ended it: " << app.output();
  app.signal(SIGTERM);
  auto status = app.wait_exit();
  ASSERT_TRUE(status && WIFEXITED(*status)) << app.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace vemo::test

namespace vemo::test {
namespace {
namespace fs = std::filesystem;

// Input the program cannot use must not crash or block it: it keeps running until a quit request
// ends it. Without a data folder the server cannot start, so the failure report is up when the
// quit arrives and the status stays 1: a failure is never reported as success. A desktop log that
// cannot be written only goes without its lines.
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
      // Opening it used to block the main thread for good, past every quit request.
      {"desktop.log is a FIFO",
       [](const TempDir& home) {
         const fs::path logs = home.path() / ".local/share/app.vemo.agent/logs";
         fs::create_directories(logs);
         EXPECT_EQ(::mkfifo((logs / "desktop.log").c_str(), 0600), 0);
         return AppOptions{};
       },
       false, 0},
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
      EXPECT_FALSE(fs::is_regular_file(app.desktop_log()));
    }
  }
}

}  // namespace
}  // namespace vemo::test
