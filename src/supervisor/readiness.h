#pragma once
// Waiting until the process answering on the chosen port is this launch's server, and the tail
// of "server.log" that goes with a failed start.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/process.h"
#include "supervisor/start_error.h"

namespace vemo::supervisor {

inline constexpr std::chrono::milliseconds kReadinessPause{25};
inline constexpr size_t kLogTailBytes = 1024;

// 90 seconds, or 180 at a login launch, when the whole session is starting at once.
std::chrono::seconds readiness_limit(bool login_launch);

// Probes until the server answers as this launch's server while `child` still runs, the child
// ends, or `limit` passes. A quit request ends the wait at once. The child is only looked at,
// never reaped: stopping it stays possible whatever happened.
[[nodiscard]] StartResult<void> wait_for_server_ready(base::Child& child, uint16_t port,
                                                      std::string_view instance_id,
                                                      const std::filesystem::path& log_path,
                                                      std::chrono::seconds limit);

// The last 1,024 bytes of the log, decoded with replacement and trimmed; empty when unreadable.
std::string read_server_log_tail(const std::filesystem::path& log_path);

}  // namespace vemo::supervisor
