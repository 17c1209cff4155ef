#pragma once
// One "GET /api/desktop/identity" exchange with the server on 127.0.0.1: is the process answering
// on the port this launch's server?
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vemo::supervisor {

struct ProbeLimits {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds answer;  // each read and each write
};
inline constexpr ProbeLimits kReadinessProbeLimits{std::chrono::seconds(1),
                                                   std::chrono::seconds(2)};
inline constexpr ProbeLimits kMonitorProbeLimits{std::chrono::milliseconds(200),
                                                 std::chrono::milliseconds(500)};

// Succeeds only on a 204 answer naming `instance_id`; else the failure text. Once `cancel_fd` (if
// given) is readable, a wait for the answer ends at once. Any thread.
[[nodiscard]] Status probe_server_identity(uint16_t port, std::string_view instance_id,
                                           ProbeLimits limits, int cancel_fd = -1);

// "2s", "500ms", "1.5s": how the probe names its answer limit.
std::string duration_text(std::chrono::milliseconds duration);

}  // namespace vemo::supervisor
