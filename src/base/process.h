#pragma once
// Child processes started directly (never through a shell), with their streams, working folder,
// environment and process group given at spawn time.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace vemo::base {

// Environment as name -> value; std::map keeps the child's environment in a stable order.
using Environment = std::map<std::string, std::string>;

// This process's environment as it stands now.
Environment current_environment();

// "exit status: N", or "signal: N (SIGNAME)" with " (core dumped)" when a core was written.
std::string exit_status_text(int wait_status);

// A started child. It is neither killed nor reaped when the handle goes: whoever ends up owning
// the handle decides (a reaper thread, or a plain wait).
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Without blocking: the wait status once the child has ended, nothing while it runs. The status
  // is kept, so asking again after the child was reaped gives the same answer.
  Result<std::optional<int>> try_wait();
  // Blocks until the child has ended; returns its wait status.
  Result<int> wait();
  // SIGKILL to the child itself (not its group); fine when it has already been reaped.
  Status kill();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct SpawnOptions {
  std::filesystem::path program;
  std::vector<std::string> args;  // without the program
  std::optional<std::filesystem::path> working_dir;
  std::optional<Environment> env;  // nothing: inherit
  // Descriptors for the child's 0, 1 and 2; -1 means the null device.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Make the child the leader of a new process group (its pgid equals its pid).
  bool new_process_group = false;
};

Result<Child> spawn(const SpawnOptions& options);

struct CapturedOutput {
  int wait_status = 0;
  std::string out;
  std::string err;
};

// Runs `program` with `args`, stdin from the null device, stdout and stderr captured; waits for
// it to end, however long that takes.
Result<CapturedOutput> run_and_capture(const std::filesystem::path& program,
                                       const std::vector<std::string>& args);

}  // namespace vemo::base
