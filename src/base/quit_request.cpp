#include "base/quit_request.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vemo::base {
namespace {

struct QuitRequest {
  std::mutex mutex;
  std::condition_variable changed;
  bool requested = false;
  // Never closed: waiters in other threads may poll it until the process ends.
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

// Built on first use and never destroyed, so a thread still waiting while static objects are
// destroyed at exit never touches a dead mutex.
QuitRequest& request() {
  static auto* instance = new QuitRequest();
  return *instance;
}

}  // namespace

void request_quit() {
  QuitRequest& r = request();
  {
    std::lock_guard lock(r.mutex);
    if (r.requested) return;
    r.requested = true;
  }
  r.changed.notify_all();
  // The counter stays non-zero (nobody reads it), so the descriptor stays readable.
  const uint64_t one = 1;
  if (r.fd >= 0) (void)!write(r.fd, &one, sizeof one);
}

bool quit_requested() {
  QuitRequest& r = request();
  std::lock_guard lock(r.mutex);
  return r.requested;
}

bool wait_for_quit(std::chrono::milliseconds limit) {
  QuitRequest& r = request();
  std::unique_lock lock(r.mutex);
  return r.changed.wait_for(lock, limit, [&] { return r.requested; });
}

int quit_request_fd() {
  return request().fd;
}

}  // namespace vemo::base
