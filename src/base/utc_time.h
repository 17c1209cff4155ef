#pragma once
#include <cstdint>
#include <string>

namespace vemo::base {

// Milliseconds since the Unix epoch from the wall clock, truncated; 0 when the clock reads earlier.
uint64_t wall_clock_millis();

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC (proleptic Gregorian, year padded to at least four digits).
std::string utc_timestamp(uint64_t millis_since_epoch);
// The same, appended to `out` (no temporary string).
void append_utc_timestamp(std::string& out, uint64_t millis_since_epoch);

}  // namespace vemo::base
