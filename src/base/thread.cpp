/*
 * Wraps std::thread creation so that a refused thread becomes an error value, and names each
 * thread from inside itself; StopSignal is a mutex-guarded flag with a condition variable.
 */
#include "base/thread.h"

#include <system_error>

#include "base/thread_name.h"

namespace vemo::base {

Result<std::thread> start_thread(std::string name, std::function<void()> body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)] {
      // This runs on the new thread, because name_this_thread names the calling thread.
      name_this_thread(name);
      body();
    });
  } catch (const std::system_error& error) {
    return fail("unable to create thread: " + os_error_text(error.code().value()));
  }
}

Status start_detached_thread(std::string name, std::function<void()> body) {
  auto thread = VEMO_TRY(start_thread(std::move(name), std::move(body)));
  thread.detach();
  return {};
}

void StopSignal::request() {
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
  }
  changed_.notify_all();
}

bool StopSignal::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

bool StopSignal::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate also covers a request made before the wait began, as well as spurious wakeups.
  return changed_.wait_for(lock, limit, [this] { return requested_; });
}

}  // namespace vemo::base
