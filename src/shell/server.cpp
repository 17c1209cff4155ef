#include "shell/server.h"

#include <signal.h>

#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

namespace vemo::shell::server {
namespace {

using namespace std::chrono_literals;

constexpr auto kGracePeriod = 2s;
constexpr auto kPollInterval = 50ms;

// Reapers still running, so that the exit path can wait for them.
std::mutex reapers_mutex;
std::condition_variable reapers_done;
int running_reapers = 0;

void reap(base::Child child) {
  const auto deadline = std::chrono::steady_clock::now() + kGracePeriod;
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    auto status = child.try_wait();
    // A failed query means the child is no longer ours to wait for.
    if (!status || status->has_value()) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  if (!ended) {
    // The child has not been reaped yet, so its pid (and the group id) still names it.
    ::kill(-child.pid(), SIGKILL);
    (void)child.kill();
    (void)child.wait();
  }
}

}  // namespace

void DesktopServer::stop() {
  std::optional<base::Child> child;
  {
    std::lock_guard lock(mutex_);
    child.swap(child_);
  }
  if (child) terminate_process_tree(std::move(*child));
}

Result<DesktopServer::Check> DesktopServer::check() {
  std::lock_guard lock(mutex_);
  if (!child_) return Check{};
  auto status = child_->try_wait();
  if (!status) return fail(status.error());
  if (!status->has_value()) return Check{Check::Kind::Running, 0};
  return Check{Check::Kind::Exited, **status};
}

void terminate_process_tree(base::Child child) {
  ::kill(-child.pid(), SIGTERM);
  {
    std::lock_guard lock(reapers_mutex);
    ++running_reapers;
  }
  // Shared so that the child is still here when the thread cannot be started.
  auto owned = std::make_shared<base::Child>(std::move(child));
  auto reaper = [owned] {
    reap(std::move(*owned));
    std::lock_guard lock(reapers_mutex);
    --running_reapers;
    reapers_done.notify_all();
  };
  try {
    std::thread(reaper).detach();
  } catch (const std::system_error&) {
    // No thread to wait in: wait here instead, so the SIGKILL is not lost.
    reaper();
  }
}

bool wait_for_terminations(std::chrono::milliseconds limit) {
  std::unique_lock lock(reapers_mutex);
  return reapers_done.wait_for(lock, limit, [] { return running_reapers == 0; });
}

}  // namespace vemo::shell::server
