#pragma once
// The one way this program starts a thread of its own: named, and never throwing. A thread the
// system refuses is an error value, and each caller says what it does without one.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/result.h"

namespace vemo::base {

// Starts `body` on a new thread named `name` (see name_this_thread); the caller owns the thread
// and joins it.
[[nodiscard]] Result<std::thread> start_thread(std::string name, std::function<void()> body);

// The same, detached: only for a body that touches nothing but what it owns or holds by a handle
// that stays valid for the whole process.
[[nodiscard]] Status start_detached_thread(std::string name, std::function<void()> body);

// A one-way signal that ends a thread's waits: request() wakes every wait at once.
class StopSignal {
 public:
  void request();
  bool requested() const;
  // Waits up to `limit`; true when stop was requested, before or during the wait.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool requested_ = false;
};

}  // namespace vemo::base
