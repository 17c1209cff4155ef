#include "base/launch_instant.h"

#include <atomic>
#include <chrono>

namespace vemo::base {
namespace {
using Clock = std::chrono::steady_clock;
// Nanoseconds of the steady clock plus one, so that 0 can mean "not recorded".
std::atomic<int64_t> launch_ticks{0};
}  // namespace

void record_launch_instant() {
  const int64_t now = Clock::now().time_since_epoch().count() + 1;
  int64_t unset = 0;
  launch_ticks.compare_exchange_strong(unset, now);
}

uint64_t millis_since_launch() {
  const int64_t recorded = launch_ticks.load();
  if (recorded == 0) return 0;
  const Clock::duration elapsed{Clock::now().time_since_epoch().count() + 1 - recorded};
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace vemo::base
