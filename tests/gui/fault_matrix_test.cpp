// The real program against a hostile world, one row per fault: a server that fails in each way it
// can, a foreign program on the remembered port, a broken login shell, and the world ending the
// program at awkward moments (a quit signal while it waits for its server or shows the failure
// dialog, its display going away, a second launch while the first is still starting or already
// quitting). Every row
// checks the desktop log, the exit status, and that no process of the run is left. The rows run
// side by side, because three of them wait out the full readiness limit of a login launch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/socket.h"
#include "support/app_process.h"
#include "support/server_fixture.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A private X server or session bus that one row may use, or kill, without harming the others.
// The daemon writes its address to descriptor 3 once it accepts clients.
class Daemon {
 public:
  explicit Daemon(std::vector<std::string> argv) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(fds[0]);
  }
  ~Daemon() { kill(); }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  const std::string& address() const { return address_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

std::unique_ptr<Daemon> private_display() {
  auto xvfb = std::make_unique<Daemon>(std::vector<std::string>{
      "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
  return xvfb->address().empty() ? nullptr : std::move(xvfb);
}

std::unique_ptr<Daemon> private_session_bus() {
  auto bus = std::make_unique<Daemon>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=3"});
  return bus->address().empty() ? nullptr : std::move(bus);
}

// What a row's run leaves for its checks.
struct RowRun {
  TempDir home;
  TempDir root;
  TempDir shell_dir;
  std::unique_ptr<Daemon> display;  // a private X server, for a row that kills it
  std::unique_ptr<Daemon> bus;      // a private session bus, for a row that launches again
  AppOptions options;
  std::optional<AppProcess> app;
  std::optional<uint16_t> held_port;  // a foreign program's port, remembered as the server's
  base::UniqueFd foreign;             // the foreign program's listener
  std::set<pid_t> server_groups;      // seen while the program ran; must be empty at the end

  // Notes the server's process group while the program runs; false when there is none.
  bool remember_server() {
    wait_until([&] { return !child_groups(app->pid()).empty(); }, 10s);
    server_groups = child_groups(app->pid());
    return !server_groups.empty();
  }

  fs::path server_folder() const { return server_dir(root.path() / "lib/vemo-agent"); }
  std::optional<json> report(const std::string& name) const {
    const fs::path file = server_folder() / name;
    if (!fs::exists(file)) return std::nullopt;
    return json::parse(read_file(file));
  }
  std::string shell_file(const std::string& name) const {
    return (shell_dir.path() / name).string();
  }
};

enum class Ending {
  Quit,           // the program runs on; SIGTERM ends it
  DismissDialog,  // the failure dialog is up; dismissing it ends the program
  ByItself,       // nothing is done; the program ends on its own
  Act,            // the row's `act` does what ends it (kills the display, launches again...)
};

struct Row {
  std::string name;
  std::optional<std::string> server;   // fixture in tests/fixtures; nothing: no entry script
  std::vector<std::string> args = {};  // "--autostart": a login launch, which shows no dialog
  std::map<std::string, std::string> env = {};
  std::string shell_body = {};  // a login shell with this body ("$STRAY" names a file for a pid)
  bool foreign_program_on_remembered_port = false;
  std::vector<std::string> log_fragments = {};  // each awaited in turn before the ending
  Ending ending = Ending::Quit;
  int exit_code = 0;
  bool private_display = false;
  bool private_session_bus = false;  // else the row has no session bus at all
  // For Ending::Act; returns what is wrong (the row then ends at once), empty when all is well.
  std::function<std::string(RowRun&)> act = nullptr;
  // Further checks once the program has ended; returns what is wrong, empty when all is well.
  std::function<std::string(const RowRun&)> check = nullptr;
  // Lays out what the row needs in its home before the program starts.
  std::function<void(RowRun&)> arrange = nullptr;
};

int exit_code_of(std::optional<int> status) {
  if (!status) return -1000;
  if (!WIFEXITED(*status)) return -WTERMSIG(*status);
  return WEXITSTATUS(*status);
}

// Dialogs are found by the program's pid and answered one at a time: a key goes to the focus.
std::mutex keyboard;

std::string dialog_of(pid_t pid) {
  const std::string found =
      command_output("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                     " --name '^Vemo Agent$' 2>/dev/null");
  return found.substr(0, found.find('\n'));
}

// Presses Return on the program's dialog until the program has ended, which is what answering
// it does. Only the end counts as proof: another row's dialog mapped at the same moment can take
// the key, and under load a query of the screen can miss a dialog that is still there. The dialog
// is looked up afresh for each try: a window found a moment before can be gone by the time it is
// focused.
bool dismiss_dialog(AppProcess& app) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string window;
    if (!wait_until([&] { return !(window = dialog_of(app.pid())).empty(); }, 30s)) return false;
    {
      std::lock_guard lock(keyboard);
      std::system(("xdotool windowfocus --sync " + window + " key Return 2>/dev/null").c_str());
    }
    if (app.wait_exit(5s)) return true;
  }
  return false;
}

// Pids of the run that must all be gone once the program has ended.
std::vector<pid_t> run_pids(const RowRun& run) {
  std::vector<pid_t> pids;
  if (auto server = run.report("server.json")) pids.push_back((*server)["pid"]);
  if (auto children = run.report("children.json")) {
    for (const auto& [name, pid] : children->items()) {
      if (name != "ownGroup") pids.push_back(pid);
    }
  }
  const std::string stray = read_file(run.shell_file("stray.pid"));
  if (!stray.empty()) pids.push_back(std::stoi(stray));
  return pids;
}

// Lays out a row's files. Done for every row before any program starts: a copy of the program
// still open for writing in this process cannot be started ("Text file busy").
void prepare(const Row& row, RowRun& run) {
  AppOptions& options = run.options;
  options.executable = make_bundle_copy(run.root.path(), row.server);
  options.args = row.args;
  options.env = row.env;
  // Rows run side by side, so none may meet another as the running instance of the application:
  // each has a bus of its own, or none.
  if (row.private_session_bus) run.bus = private_session_bus();
  if (run.bus) {
    options.env["DBUS_SESSION_BUS_ADDRESS"] = run.bus->address();
  } else {
    options.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + run.shell_file("no-session-bus");
  }
  if (row.private_display) run.display = private_display();
  if (run.display) {
    options.env["DISPLAY"] = ":" + run.display->address();
  }
  if (row.foreign_program_on_remembered_port) {
    run.foreign = std::move(*base::listen_loopback(0));
    run.held_port = *base::local_port(run.foreign.get());
    write_file(run.home.path() / ".local/share/app.vemo.agent/ui-prefs.json",
               "{\"serverPort\": " + std::to_string(*run.held_port) + "}");
  } else {
    prefer_random_port(run.home.path());
  }
  if (row.arrange) row.arrange(run);
  if (!row.shell_body.empty()) {
    std::string body = row.shell_body;
    for (size_t at; (at = body.find("$STRAY")) != std::string::npos;) {
      body.replace(at, 6, "'" + run.shell_file("stray.pid") + "'");
    }
    const fs::path shell = run.shell_file("shell");
    write_file(shell, "#!/bin/sh\n" + body);
    fs::permissions(shell, fs::perms::owner_all);
    options.env["SHELL"] = shell.string();
  } else {
    options.env["SHELL"] = "/bin/sh";
  }
}

// Runs one prepared row to its end; returns everything that went wrong.
std::vector<std::string> play(const Row& row, RowRun& run) {
  std::vector<std::string> faults;
  if (row.private_display && !run.display) return {"Xvfb did not start"};
  if (row.private_session_bus && !run.bus) return {"dbus-daemon did not start"};
  run.app.emplace(run.home.path(), run.options);
  AppProcess& app = *run.app;

  for (const auto& fragment : row.log_fragments) {
    if (!app.wait_for_log(fragment, 240s)) {
      faults.push_back("no log line with \"" + fragment + "\":\n" + app.log_text());
      app.signal(SIGKILL);
      return faults;
    }
  }
  switch (row.ending) {
    case Ending::Quit:
      app.signal(SIGTERM);
      break;
    case Ending::DismissDialog:
      if (!dismiss_dialog(app)) faults.emplace_back("no failure dialog that ends the program");
      break;
    case Ending::ByItself:
      break;
    case Ending::Act:
      if (auto wrong = row.act(run); !wrong.empty()) {
        app.signal(SIGKILL);
        return {wrong};
      }
      break;
  }
  const int code = exit_code_of(app.wait_exit(30s));
  if (code != row.exit_code) {
    faults.push_back("exit code " + std::to_string(code) + ", output:\n" + app.output());
  }
  const auto messages = app.log_messages();
  if (messages.empty() || messages.back() != "exit") {
    faults.push_back("the log does not end with \"exit\":\n" + app.log_text());
  }
  if (!wait_until([&] { return processes_in_group(app.pid()).empty(); }, 10s)) {
    faults.emplace_back("a process of the program is left");
  }
  for (pid_t group : run.server_groups) {
    if (!wait_until([&] { return processes_in_group(group).empty(); }, 10s)) {
      faults.push_back("server group " + std::to_string(group) + " is left");
    }
  }
  for (pid_t pid : run_pids(run)) {
    if (!wait_until([&] { return !process_alive(pid) && processes_in_group(pid).empty(); }, 10s)) {
      faults.push_back("process " + std::to_string(pid) + " (or its group) is left");
      ::kill(pid, SIGKILL);
    }
  }
  if (row.check) {
    if (auto wrong = row.check(run); !wrong.empty()) faults.push_back(wrong);
  }
  return faults;
}

std::string server_env_path(const RowRun& run) {
  auto seen = run.report("seen.json");
  return seen ? (*seen)["env"]["PATH"].get<std::string>() : "";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const std::string kReady = "server ready at http://127.0.0.1:";
const std::string kStarted = "startup v0.8.9 pid";
const std::string kShown = "window shown after";

size_t count_in_log(const AppProcess& app, const std::string& fragment) {
  size_t count = 0;
  for (const auto& line : app.log_messages()) count += line.find(fragment) != std::string::npos;
  return count;
}

std::string no_failure_logged(const RowRun& run) {
  for (const auto& line : run.app->log_messages()) {
    if (line.starts_with("startup failed")) return "a quit is no failure to report: " + line;
  }
  return "";
}

TEST(FaultMatrix, EachFaultIsLoggedEndsWithTheRightStatusAndLeavesNoProcess) {
  const std::vector<Row> rows = {
      {.name = "exits before ready",
       .server = "early-exit.cjs",
       .log_fragments = {"startup failed: Vemo Agent server exited early with exit status: 1"},
       .ending = Ending::DismissDialog,
       .exit_code = 1},
      // Login launches: their limit is longer, but several dialogs at once cannot be answered
      // reliably without a window manager.
      {.name = "never listens",
       .server = "never-listens.cjs",
       .args = {"--autostart"},
       .log_fragments = {"startup failed: Vemo Agent server did not start within 180 seconds",
                         "last: connect failed: Connection refused"},
       .ending = Ending::ByItself,
       .exit_code = 1},
      {.name = "wrong identity",
       .server = "wrong-id.cjs",
       .args = {"--autostart"},
       .log_fragments = {"startup failed: Vemo Agent server did not start within 180 seconds",
                         "last: unexpected response: HTTP/1.1 204 No Content"},
       .ending = Ending::ByItself,
       .exit_code = 1},
      {.name = "never ready and ignores SIGTERM, a login launch ending at once",
       .server = "stubborn-wrong-id.cjs",
       .args = {"--autostart"},
       .log_fragments = {"startup failed: Vemo Agent server did not start within 180 seconds"},
       .ending = Ending::ByItself,
       .exit_code = 1},
      {.name = "foreign program on the remembered port",
       .server = "ready.cjs",
       .foreign_program_on_remembered_port = true,
       .log_fragments = {kReady},
       .check = [](const RowRun& run) -> std::string {
         const json prefs =
             json::parse(read_file(run.home.path() / ".local/share/app.vemo.agent/ui-prefs.json"));
         const int port = prefs.value("serverPort", 0);
         if (port == *run.held_port) return "the foreign program's port was taken";
         const std::string ready = kReady + std::to_string(port) + "/";
         if (run.app->log_text().find(ready) == std::string::npos) {
           return "not ready at the remembered port " + std::to_string(port);
         }
         return "";
       }},
      {.name = "dies after ready",
       .server = "dies-later.cjs",
       // Counted from its first identity answer, when the program has seen it ready.
       .env = {{"FIXTURE_LIFETIME_MS", "1000"}, {"FIXTURE_EXIT_CODE", "3"}},
       .log_fragments = {kReady,
                         "server process exited unexpectedly (exit status: 3); see server.log"}},
      {.name = "ignores SIGTERM",
       .server = "ignore-term.cjs",
       .log_fragments = {kReady},
       .check = [](const RowRun& run) -> std::string {
         const std::string log =
             read_file(run.home.path() / ".local/share/app.vemo.agent/logs/server.log");
         return log.find("fixture: SIGTERM ignored") == std::string::npos
                    ? "the server never saw SIGTERM"
                    : "";
       }},
      {.name = "a helper in the group ignores SIGTERM after the server died",
       .server = "stubborn-helper.cjs",
       .env = {{"FIXTURE_LIFETIME_MS", "1000"}},
       .log_fragments = {kReady,
                         "server process exited unexpectedly (exit status: 4); see server.log"}},
      {.name = "login shell killed",
       .server = "ready.cjs",
       .shell_body = "kill -9 $$\n",
       .log_fragments = {kReady},
       .check = [](const RowRun& run) -> std::string {
         const std::string path = server_env_path(run);
         return path.ends_with("/MacOS:") ? "" : "server PATH: " + path;
       }},
      {.name = "profile leaves a background child holding the output",
       .server = "ready.cjs",
       .shell_body = "sleep 600 &\necho $! > $STRAY\necho PATH=/from/the/profile\n",
       .log_fragments = {kReady},
       .check = [](const RowRun& run) -> std::string {
         const std::string path = server_env_path(run);
         return path.ends_with("/MacOS:/from/the/profile") ? "" : "server PATH: " + path;
       }},
      {.name = "SIGTERM during the readiness wait",
       .server = "silent.cjs",
       .log_fragments = {kStarted},
       .ending = Ending::Act,
       .act = [](RowRun& run) -> std::string {
         if (!run.remember_server()) return "no server started";
         run.app->signal(SIGTERM);
         // Well before the 90 s readiness limit: the wait ends at the quit request.
         return run.app->wait_exit(20s) ? "" : "the wait did not end at the quit request";
       },
       .check = no_failure_logged},
      {.name = "SIGTERM while the failure dialog is up",
       .server = std::nullopt,
       .log_fragments = {"startup failed: "},
       .ending = Ending::Act,
       .exit_code = 1,
       .act = [](RowRun& run) -> std::string {
         if (!wait_until([&] { return !dialog_of(run.app->pid()).empty(); }, 30s)) {
           return "no failure dialog on screen";
         }
         run.app->signal(SIGTERM);
         return "";
       }},
      {.name = "the display killed",
       .server = "ready.cjs",
       .log_fragments = {kShown},  // the fallback reveal at the latest: the window is built
       .ending = Ending::Act,
       .private_display = true,
       .act = [](RowRun& run) -> std::string {
         if (!run.remember_server()) return "no server started";
         run.display->kill();
         return "";
       }},
      {.name = "a second launch during startup",
       .server = "slow-start.cjs",
       // A login launch keeps its window hidden: only the second launch's reopen shows it.
       .args = {"--autostart"},
       .env = {{"FIXTURE_DELAY_MS", "6000"}},
       .log_fragments = {kStarted},
       .ending = Ending::Act,
       .private_session_bus = true,
       .act = [](RowRun& run) -> std::string {
         AppOptions second;
         second.executable = run.options.executable;
         second.env = run.options.env;
         AppProcess again(run.home.path(), second);
         // The first is blocked in its readiness wait; the second must neither wait for it to
         // answer (D-Bus would give up after 25 s) nor become a second instance. A sanitised
         // program starting beside ten others takes longer than that just to start.
         if (exit_code_of(again.wait_exit(kSanitized ? 60s : 15s)) != 0) {
           return "second launch: " + again.output();
         }
         if (run.app->wait_exit(0ms)) return "the first launch ended";
         if (!run.app->wait_for_log(kShown, 40s)) return "not shown:\n" + run.app->log_text();
         if (!run.remember_server()) return "no server started";
         run.app->signal(SIGTERM);
         return "";
       }},
      {.name = "server.log is a FIFO",
       .server = "ready.cjs",
       // A login launch, whose failure ends the program without a dialog to answer.
       .args = {"--autostart"},
       .log_fragments = {"server.log is not a regular file"},
       .ending = Ending::ByItself,
       .exit_code = 1,
       .arrange =
           [](RowRun& run) {
             const fs::path logs = run.home.path() / ".local/share/app.vemo.agent/logs";
             fs::create_directories(logs);
             ::mkfifo((logs / "server.log").c_str(), 0600);
           }},
      {.name = "a launch while the first is quitting",
       // Stopping this server takes the full grace period, which the launch falls into.
       .server = "ignore-term.cjs",
       .log_fragments = {kShown},
       .ending = Ending::Act,
       .private_session_bus = true,
       .act = [](RowRun& run) -> std::string {
         run.app->signal(SIGTERM);
         std::this_thread::sleep_for(200ms);
         if (run.app->wait_exit(0ms)) return "the first ended before the second launch";
         AppOptions second;
         second.executable = run.options.executable;
         second.env = run.options.env;
         AppProcess again(run.home.path(), second);
         const std::string shown_line = kStarted + " " + std::to_string(again.pid());
         if (!again.wait_for_log(shown_line, 60s)) return "the second launch never started";
         // The second launch is the running program now, with a window of its own.
         if (!wait_until([&] { return count_in_log(again, kShown) >= 2; }, 60s)) {
           return "the second launch shows no window:\n" + again.log_text();
         }
         if (again.wait_exit(0ms)) return "the second launch ended: " + again.output();
         again.signal(SIGTERM);
         if (exit_code_of(again.wait_exit(30s)) != 0) return "second launch: " + again.output();
         return "";
       }},
  };

  std::vector<std::unique_ptr<RowRun>> runs;
  for (const auto& row : rows) {
    runs.push_back(std::make_unique<RowRun>());
    prepare(row, *runs.back());
  }
  std::vector<std::vector<std::string>> faults(rows.size());
  std::vector<std::thread> players;
  for (size_t i = 0; i < rows.size(); ++i) {
    players.emplace_back([&, i] { faults[i] = play(rows[i], *runs[i]); });
  }
  for (auto& player : players) player.join();
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    for (const auto& fault : faults[i]) ADD_FAILURE() << fault;
  }
}

// Launches in two homes at the same instant choose from the same fixed ports at the same moment,
// and one may lose its port to the other's server before it listens: both must start all the same.
TEST(FaultMatrix, TwoLaunchesAtTheSameInstantInTwoHomesBothStart) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    struct Launch {
      TempDir home;
      TempDir root;
      std::unique_ptr<Daemon> bus = private_session_bus();
      AppOptions options;
    };
    Launch launches[2];
    for (Launch& launch : launches) {
      ASSERT_TRUE(launch.bus);
      launch.options.executable = make_bundle_copy(launch.root.path(), "ready.cjs");
      // Each its own running instance: a bus of its own. No remembered port, so both start
      // from the first fixed port.
      launch.options.env = {{"DBUS_SESSION_BUS_ADDRESS", launch.bus->address()},
                            {"SHELL", "/bin/sh"}};
    }
    std::optional<AppProcess> apps[2];
    for (int i = 0; i < 2; ++i) apps[i].emplace(launches[i].home.path(), launches[i].options);
    for (auto& app : apps) {
      EXPECT_TRUE(app->wait_for_log(kShown, 120s)) << app->log_text() << app->output();
    }
    for (auto& app : apps) app->signal(SIGTERM);
    for (auto& app : apps) EXPECT_EQ(exit_code_of(app->wait_exit(30s)), 0) << app->output();
  }
}

}  // namespace
}  // namespace vemo::test
