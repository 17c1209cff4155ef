// The real program under Xvfb, ended by the world around it at awkward moments: a quit signal
// while it waits for its server or shows the failure dialog, its display going away, and a second
// launch while the first is still starting. Every row checks the exit status, that the exit path
// ran ("exit" is the last log line) and that no process of the program or its server is left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>

#include "support/app_process.h"
#include "support/server_fixture.h"

extern char** environ;

namespace vemo::test {
namespace {

namespace fs = std::filesystem;

int exit_code(std::optional<int> status) {
  if (!status) return -1000;
  if (!WIFEXITED(*status)) return -WTERMSIG(*status);
  return WEXITSTATUS(*status);
}

// Process groups of the program's direct children other than its own (its background server).
std::set<pid_t> child_groups(pid_t parent) {
  std::set<pid_t> groups;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::istringstream stat(read_file(entry.path() / "stat"));
    std::string text = stat.str();
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 1));
    char state = 0;
    pid_t ppid = 0, pgrp = 0;
    fields >> state >> ppid >> pgrp;
    if (fields && ppid == parent && pgrp != parent) groups.insert(pgrp);
  }
  return groups;
}

// A private X server that a row may kill without harming the display the other tests use.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("Xvfb"),
                    const_cast<char*>("-displayfd"),
                    const_cast<char*>("3"),
                    const_cast<char*>("-nolisten"),
                    const_cast<char*>("tcp"),
                    const_cast<char*>("-screen"),
                    const_cast<char*>("0"),
                    const_cast<char*>("1280x800x24"),
                    nullptr};
    posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~PrivateDisplay() { kill(); }
  const std::string& name() const { return name_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

bool dialog_on_screen(const std::string& display) {
  return !command_output("DISPLAY=" + display +
                         " xdotool search --onlyvisible --name '^Vemo Agent$' 2>/dev/null")
              .empty();
}

// What a row works with: a bundle whose server is a fixture, a home, the program.
struct Scene {
  TempDir home;
  TempDir root;
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  std::optional<PrivateDisplay> private_display;
  std::optional<AppProcess> app;
  std::set<pid_t> server_groups;

  fs::path server_folder() const { return server_dir(root.path() / "lib/vemo-agent"); }
  void remember_server() {
    wait_until([&] { return !child_groups(app->pid()).empty(); }, 10s);
    server_groups = child_groups(app->pid());
  }
};

struct Row {
  const char* name;
  std::optional<std::string_view> server;  // fixture script; nothing: no server at all
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  bool private_display;
  std::function<void(Scene&)> provoke;  // waits for its moment, then does the harm
  int status;
};

TEST(ExitFaults, TheExitPathRunsAndNothingIsLeftWhateverEndsTheProgram) {
  const Row rows[] = {
      // Passes once the readiness wait watches the quit request: until then the wait runs to its
      // 90 s limit before the exit, which is far beyond this test's patience.
      {"SIGTERM during the readiness wait",
       "silent.cjs",
       {},
       {},
       false,
       [](Scene& s) {
         ASSERT_TRUE(s.app->wait_for_log("startup v0.8.9 pid")) << s.app->output();
         s.remember_server();
         ASSERT_FALSE(s.server_groups.empty()) << "no server started";
         s.app->signal(SIGTERM);
         auto status = s.app->wait_exit(20s);
         ASSERT_TRUE(status) << "the wait did not end at the quit request";
         EXPECT_FALSE(dialog_on_screen(s.display)) << "a quit is no failure to report";
         for (const auto& line : s.app->log_messages()) {
           EXPECT_FALSE(line.starts_with("startup failed")) << line;
         }
       },
       0},
      {"SIGTERM while the failure dialog is up",
       std::nullopt,
       {},
       {},
       false,
       [](Scene& s) {
         ASSERT_TRUE(s.app->wait_for_log("startup failed: ")) << s.app->output();
         ASSERT_TRUE(wait_until([&] { return dialog_on_screen(s.display); }, 20s));
         s.app->signal(SIGTERM);
       },
       1},
      {"the display killed",
       "ready.cjs",
       {},
       {},
       true,
       [](Scene& s) {
         // The fallback reveal at the latest: the loop then runs with the window built.
         ASSERT_TRUE(s.app->wait_for_log("window shown after", 30s)) << s.app->output();
         s.remember_server();
         ASSERT_FALSE(s.server_groups.empty());
         s.private_display->kill();
       },
       0},
      {"a second launch during startup",
       "slow-start.cjs",
       // A login launch keeps its window hidden: only the second launch's reopen shows it.
       {"--autostart"},
       {{"FIXTURE_DELAY_MS", "6000"}},
       false,
       [](Scene& s) {
         ASSERT_TRUE(s.app->wait_for_log("startup v0.8.9 pid")) << s.app->output();
         AppOptions second;
         second.executable = s.root.path() / "bin/vemo-agent";
         AppProcess again(s.home.path(), second);
         // The first is blocked in its readiness wait; the second must not wait for it to answer
         // (D-Bus would give up after 25 s) nor become a second instance.
         EXPECT_EQ(exit_code(again.wait_exit(15s)), 0) << again.output();
         EXPECT_FALSE(s.app->wait_exit(0ms));
         EXPECT_TRUE(s.app->wait_for_log("window shown after", 40s)) << s.app->log_text();
         s.remember_server();
         s.app->signal(SIGTERM);
       },
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scene scene;
    AppOptions options;
    options.executable = make_bundle_copy(scene.root.path(), row.server);
    prefer_random_port(scene.home.path());
    options.args = row.args;
    options.env = row.env;
    if (row.private_display) {
      scene.private_display.emplace();
      ASSERT_FALSE(scene.private_display->name().empty()) << "Xvfb did not start";
      scene.display = scene.private_display->name();
      options.env["DISPLAY"] = scene.display;
    }
    scene.app.emplace(scene.home.path(), options);
    row.provoke(scene);
    if (testing::Test::HasFatalFailure()) continue;
    EXPECT_EQ(exit_code(scene.app->wait_exit(30s)), row.status) << scene.app->output();
    const auto messages = scene.app->log_messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "exit") << scene.app->log_text();
    EXPECT_TRUE(wait_until([&] { return processes_in_group(scene.app->pid()).empty(); }, 10s))
        << "a process of the program is left";
    for (pid_t group : scene.server_groups) {
      EXPECT_EQ(processes_in_group(group), std::vector<pid_t>{}) << "server group " << group;
    }
  }
}

}  // namespace
}  // namespace vemo::test
