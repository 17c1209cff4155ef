#pragma once
// The search path the server gets: the runtime's folder, then what the user's login shell sets.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/process.h"
#include "base/unique_fd.h"
#include "host/paths.h"

namespace vemo::supervisor {

// The runtime's folder followed by the PATH a login shell of the user's SHELL (else /bin/sh)
// prints; nothing when the entries cannot be joined. The shell's output is read until shortly
// after the shell itself has ended (a background process it started may hold the output open),
// and a quit request ends the wait at once: the caller asks base::quit_requested() then.
std::optional<std::string> login_shell_path(
    const std::filesystem::path& runtime, const host::EnvLookup& env = host::process_environment());

// The same joining, for a login shell's PATH already known ("" when it printed none).
std::optional<std::string> join_search_path(const std::filesystem::path& runtime,
                                            const std::string& login_path);

// The login shell run ahead, on a thread of its own. With a real profile it is the slowest step
// before the server can start, and it needs nothing the application builds: started as the
// program starts, it is done or nearly so when the server's environment is made.
class LoginShellRun {
 public:
  // Runs the shell of this process's SHELL with the environment as it stands now; nothing when
  // no thread could be had (the shell is then run in place when needed).
  static std::shared_ptr<LoginShellRun> start();
  // A shell still running is stopped, and its thread waited for.
  ~LoginShellRun();
  LoginShellRun(const LoginShellRun&) = delete;
  LoginShellRun& operator=(const LoginShellRun&) = delete;

  // Waits for the shell (a quit request ends it at once, as in login_shell_path) and returns
  // the PATH it printed, "" when none. The calling thread only; the answer is kept.
  std::string search_path();
  // Whether the shell has ended (search_path() would not wait).
  bool finished() const { return finished_.load(); }

 private:
  LoginShellRun() = default;
  std::atomic<bool> finished_ = false;
  base::UniqueFd stop_;
  std::thread thread_;
  std::string path_;
};

}  // namespace vemo::supervisor
