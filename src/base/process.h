#pragma once
// Child processes started directly (never through a shell), with their streams, working folder,
// environment and process group given at spawn time.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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
  [[nodiscard]] Result<std::optional<int>> try_wait();
  // Without blocking and without reaping: the wait status once the child has ended. The child
  // stays a zombie until try_wait() or wait() reaps it, so its pid, and the id of a group it
  // leads, cannot be given to another process meanwhile: signals sent before the reap reach it.
  [[nodiscard]] Result<std::optional<int>> peek_exit();
  // Blocks until the child has ended; returns its wait status.
  [[nodiscard]] Result<int> wait();
  bool reaped() const { return status_.has_value(); }
  // SIGKILL to the child itself (not its group); fine when it has already been reaped.
  [[nodiscard]] Status kill();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// For SpawnOptions' descriptors: the child gets this process's own stream.
inline constexpr int kInheritStream = -2;

struct SpawnOptions {
  std::filesystem::path program;
  std::vector<std::string> args;  // without the program
  std::optional<std::filesystem::path> working_dir;
  std::optional<Environment> env;  // nothing: inherit
  // Descriptors for the child's 0, 1 and 2; -1 means the null device (see kInheritStream).
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Make the child the leader of a new process group (its pgid equals its pid).
  bool new_process_group = false;
};

[[nodiscard]] Result<Child> spawn(const SpawnOptions& options);

// Whether any process of group `pgid` is still alive (zombies do not count).
bool group_has_live_members(pid_t pgid);

struct CaptureOptions {
  // Once any of them is readable, the run ends at once: the child's group is killed and
  // `cancelled` is set.
  std::vector<int> cancel_fds;
  std::optional<Environment> env;  // nothing: inherit
  // What the child reads on its stdin; none: the null device.
  std::optional<std::string_view> input;
  // Once the run has taken this long, it ends as if cancelled, with `timed_out` set as well.
  std::optional<std::chrono::milliseconds> time_limit;
  // How long the pipes are still read once the program itself has ended. A background process it
  // left behind may hold them open for good.
  std::chrono::milliseconds drain_after_exit{100};
};

struct CapturedOutput {
  int wait_status = 0;
  std::string out;
  std::string err;
  bool cancelled = false;
  bool timed_out = false;
};

// Runs `program` with `args` in a process group of its own, stdin from `input` or the null device,
// stdout and stderr captured; waits for it to end, however long that takes, unless cancelled. What
// it leaves behind in its group is killed: it was run only for its output.
[[nodiscard]] Result<CapturedOutput> run_and_capture(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args,
                                                     const CaptureOptions& capture = {});

}  // namespace vemo::base
