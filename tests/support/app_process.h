#pragma once
// Runs the real program (the assembled bundle) as a child process with a temporary HOME, for
// integration and GUI tests.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vemo::test {

using namespace std::chrono_literals;

std::filesystem::path bundle_executable();
std::filesystem::path bundle_resources();  // <bundle>/lib/vemo-agent

// Runs a command line through the shell and returns its standard output (tests drive xdotool,
// wmctrl and the like this way).
std::string command_output(const std::string& command);

// Polls `done` every 20 ms until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

struct AppOptions {
  std::vector<std::string> args{};
  std::map<std::string, std::string> env{};  // added to, or replacing, the test's environment
  std::vector<std::string> unset_env{};
  std::optional<std::filesystem::path> executable{};   // default: the bundle's
  std::optional<std::filesystem::path> working_dir{};  // default: the test's own
};

class AppProcess {
 public:
  // `home` becomes HOME; XDG_* variables are cleared so that every file lands below it.
  AppProcess(const std::filesystem::path& home, AppOptions options = {});
  ~AppProcess();  // kills the program and its process group if still running
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::filesystem::path log_dir() const;
  std::filesystem::path desktop_log() const { return log_dir() / "desktop.log"; }
  std::string log_text() const { return read_file(desktop_log()); }
  std::vector<std::string> log_messages() const;  // each line without its timestamp
  bool wait_for_log(const std::string& fragment, std::chrono::milliseconds timeout = 20s) const;

  void signal(int signal_number) const;
  // The raw wait status once the program has ended, or nothing after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 20s);
  std::string output() const;  // what the program wrote to stdout and stderr

 private:
  // In a sanitised build the program writes its sanitizer reports to files starting with this
  // prefix; any such file fails the running test once the program has ended.
  void check_sanitizer_reports();

  std::filesystem::path home_;
  std::filesystem::path output_file_;
  std::filesystem::path sanitizer_log_prefix_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace vemo::test
