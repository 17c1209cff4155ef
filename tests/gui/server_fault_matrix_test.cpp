// The real program against a hostile world at startup, one row per fault: a server that fails in
// each way it can, a foreign program on the remembered port, a broken login shell. Every row
// checks the desktop log, the exit status, and that no process of the run is left. The rows run
// side by side, because three of them wait out the full readiness limit of a login launch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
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

// What a row's run leaves for its checks.
struct RowRun {
  TempDir home;
  TempDir root;
  TempDir shell_dir;
  std::optional<AppProcess> app;
  std::optional<uint16_t> held_port;  // a foreign program's port, remembered as the server's
  base::UniqueFd foreign;             // the foreign program's listener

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
  std::function<void(RowRun&)> act = nullptr;  // for Ending::Act
  // Further checks once the program has ended; returns what is wrong, empty when all is well.
  std::function<std::string(const RowRun&)> check = nullptr;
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

// Presses Return on the program's dialog until it is gone: a dialog mapped by another row at the
// same moment can take the focus away from this one.
bool dismiss_dialog(pid_t pid) {
  std::string window;
  wait_until(
      [&] {
        window = dialog_of(pid);
        return !window.empty();
      },
      30s);
  for (int attempt = 0; attempt < 5 && !window.empty(); ++attempt) {
    {
      std::lock_guard lock(keyboard);
      std::system(("xdotool windowfocus --sync " + window + " key Return").c_str());
    }
    if (wait_until([&] { return dialog_of(pid).empty(); }, 3s)) return true;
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
AppOptions prepare(const Row& row, RowRun& run) {
  AppOptions options;
  options.executable = make_bundle_copy(run.root.path(), row.server);
  options.args = row.args;
  options.env = row.env;
  // Rows run side by side, so none may meet another as the running instance of the application:
  // without a session bus each runs on its own.
  options.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + run.shell_file("no-session-bus");
  if (row.foreign_program_on_remembered_port) {
    run.foreign = std::move(*base::listen_loopback(0));
    run.held_port = *base::local_port(run.foreign.get());
    write_file(run.home.path() / ".local/share/app.vemo.agent/ui-prefs.json",
               "{\"serverPort\": " + std::to_string(*run.held_port) + "}");
  } else {
    prefer_random_port(run.home.path());
  }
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
  return options;
}

// Runs one prepared row to its end; returns everything that went wrong.
std::vector<std::string> play(const Row& row, RowRun& run, const AppOptions& options) {
  std::vector<std::string> faults;
  run.app.emplace(run.home.path(), options);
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
      if (!dismiss_dialog(app.pid())) faults.push_back("no failure dialog on screen");
      break;
    case Ending::ByItself:
      break;
    case Ending::Act:
      row.act(run);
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

const std::string kReady = "server ready at http://127.0.0.1:";

TEST(ServerFaultMatrix, EachFaultIsLoggedEndsWithTheRightStatusAndLeavesNoProcess) {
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
  };

  std::vector<std::unique_ptr<RowRun>> runs;
  std::vector<AppOptions> options;
  for (const auto& row : rows) {
    runs.push_back(std::make_unique<RowRun>());
    options.push_back(prepare(row, *runs.back()));
  }
  std::vector<std::vector<std::string>> faults(rows.size());
  std::vector<std::thread> players;
  for (size_t i = 0; i < rows.size(); ++i) {
    players.emplace_back([&, i] { faults[i] = play(rows[i], *runs[i], options[i]); });
  }
  for (auto& player : players) player.join();
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    for (const auto& fault : faults[i]) ADD_FAILURE() << fault;
  }
}

}  // namespace
}  // namespace vemo::test
