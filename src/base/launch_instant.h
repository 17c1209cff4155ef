#pragma once
#include <cstdint>

namespace vemo::base {

// The set-once monotonic instant from which log lines count milliseconds since launch.
// Only the first call records; later calls keep the first instant.
void record_launch_instant();

// Whole milliseconds since the launch instant, truncated; 0 when none was recorded.
uint64_t millis_since_launch();

}  // namespace vemo::base
