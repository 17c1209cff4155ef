#include "supervisor/process_tree.h"

#include <signal.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread.h"

namespace vemo::supervisor {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 50ms;
// How long the process end waits for reapers: their grace period, the SIGKILL and the reap.
constexpr auto kExitWait = kTerminationGrace + 3s;

// Reapers, so that every exit can wait for them. Never destroyed: a reaper that outlives the
// exit's wait (a child stuck in the kernel) must still find its mutex when it ends.
struct Reapers {
  std::mutex mutex;
  std::condition_variable done;
  int running = 0;
  std::vector<std::thread> threads;
};

Reapers& reapers() {
  static auto* instance = new Reapers();
  return *instance;
}

// Why signalling the group is safe here: the child leads the group, so the group id is its pid.
// The child is not reaped until the very end, so its pid, alive or a zombie, is still taken and no
// other process can get it, nor lead a group with that id. A signal sent before the reap can
// therefore only reach this server's group.
void reap_tree(base::Child& child) {
  const pid_t group = child.pid();
  const auto deadline = std::chrono::steady_clock::now() + kTerminationGrace;
  for (;;) {
    auto ended = child.peek_exit();
    // Not ours to wait for (someone else reaped it): the pid may name another process by now.
    if (!ended) return;
    // The child is done; helpers it left in its group get the rest of the grace period.
    if (*ended && !base::group_has_live_members(group)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-group, SIGKILL);
      (void)child.kill();
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  (void)child.wait();
}

void wait_at_process_end() {
  (void)wait_for_terminations(kExitWait);
}

}  // namespace

void terminate_process_tree(base::Child child) {
  // Once reaped, the pid may belong to another process: never signal it.
  if (child.reaped()) return;
  ::kill(-child.pid(), SIGTERM);

  // The end of the process waits too, whichever way it ends (exit() or a return from main).
  static std::once_flag at_exit;
  std::call_once(at_exit, [] { std::atexit(wait_at_process_end); });

  // Shared so that the child is still here when the thread cannot be started.
  auto owned = std::make_shared<base::Child>(std::move(child));
  Reapers& r = reapers();
  {
    // Started under the lock, so the reaper cannot report its end before it is counted.
    std::lock_guard lock(r.mutex);
    auto thread = base::start_thread("server-reaper", [owned] {
      reap_tree(*owned);
      Reapers& r = reapers();
      std::lock_guard lock(r.mutex);
      --r.running;
      r.done.notify_all();
    });
    if (thread) {
      ++r.running;
      r.threads.push_back(std::move(*thread));
      return;
    }
  }
  // No thread to wait in: wait here instead, so the SIGKILL is not lost.
  reap_tree(*owned);
}

bool wait_for_terminations(std::chrono::milliseconds limit) {
  Reapers& r = reapers();
  std::vector<std::thread> finished;
  {
    std::unique_lock lock(r.mutex);
    if (!r.done.wait_for(lock, limit, [&] { return r.running == 0; })) return false;
    finished.swap(r.threads);
  }
  // Each has only its last unlock left to do.
  for (auto& thread : finished) thread.join();
  return true;
}

}  // namespace vemo::supervisor
