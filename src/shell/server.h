#pragma once
// Shared state the page's commands and the server supervision reach through the application, and
// the stopping of the background server's process tree.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "base/process.h"
#include "base/result.h"

namespace vemo::shell::server {

// The per-launch API token; immutable once registered, never written to disk.
struct DesktopApiToken {
  const std::string token;
};

// Whether closing the main window quits the application (false: it only hides the window).
class CloseQuits {
 public:
  bool get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(bool value) {
    std::lock_guard lock(mutex_);
    value_ = value;
  }

 private:
  mutable std::mutex mutex_;
  bool value_ = false;
};

// The running background server: the slot is filled once, at readiness, and emptied by the first
// stop(). Destroying it stops the server.
class DesktopServer {
 public:
  explicit DesktopServer(base::Child child) : child_(std::move(child)) {}
  ~DesktopServer() { stop(); }
  DesktopServer(const DesktopServer&) = delete;
  DesktopServer& operator=(const DesktopServer&) = delete;

  // Takes the child out and ends its process group (SIGTERM now, SIGKILL 2 s later); returns at
  // once. Later calls find the slot empty and do nothing.
  void stop();

  // What a look at the slot finds, holding the lock only for a non-blocking status query.
  struct Check {
    enum class Kind { Empty, Running, Exited } kind = Kind::Empty;
    int wait_status = 0;  // Exited only
  };
  Result<Check> check();

 private:
  std::mutex mutex_;
  std::optional<base::Child> child_;
};

// SIGTERM to the child's process group at once; a detached reaper thread then waits up to 2 s
// for the child, sends SIGKILL to the group (and the child) if it is still there, and reaps it.
// Returns at once.
void terminate_process_tree(base::Child child);

// Blocks until every reaper started so far has finished, or `limit` passes; true when none is
// left. The exit path uses it so that the process does not end before a stubborn server got
// its SIGKILL.
bool wait_for_terminations(std::chrono::milliseconds limit);

}  // namespace vemo::shell::server
