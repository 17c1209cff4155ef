#include "support/main_loop.h"

#include <glib.h>

#include <thread>

namespace vemo::test {

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    // Non-blocking so a condition set by another thread is seen without a main-loop wake-up.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

}  // namespace vemo::test
