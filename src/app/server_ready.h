#pragma once
// Knowing that the process answering on the chosen port is this launch's server: the identity
// probe, the readiness wait around it, and the tail of "server.log" for a failed start.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/process.h"
#include "base/result.h"

namespace vemo::app {

using namespace std::chrono_literals;

struct ProbeLimits {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds answer;  // each read and each write
};
inline constexpr ProbeLimits kReadinessProbeLimits{1s, 2s};
inline constexpr ProbeLimits kMonitorProbeLimits{200ms, 500ms};

inline constexpr std::chrono::milliseconds kReadinessPause = 25ms;
inline constexpr size_t kLogTailBytes = 1024;

// One "GET /api/desktop/identity" exchange with 127.0.0.1:`port`; succeeds only on a 204 answer
// naming `instance_id`. Any thread.
Status probe_server_identity(uint16_t port, std::string_view instance_id, ProbeLimits limits);

// Whether a raw answer is "204 from the server whose instance is `instance_id`".
bool identity_answer_accepted(std::string_view answer, std::string_view instance_id);
// The failure text for an answer that was not accepted.
std::string unaccepted_answer_text(std::string_view answer);

// "2s", "500ms", "1.5s": how the probe names its answer limit.
std::string duration_text(std::chrono::milliseconds duration);

// Probes until the server answers as this launch's server while `child` still runs, the child
// ends, or `limit` passes.
Status wait_for_server_ready(base::Child& child, uint16_t port, std::string_view instance_id,
                             const std::filesystem::path& log_path, std::chrono::seconds limit);

// The last 1,024 bytes of the log, decoded with replacement and trimmed; empty when unreadable.
std::string read_server_log_tail(const std::filesystem::path& log_path);

}  // namespace vemo::app
