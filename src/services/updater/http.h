#pragma once
// GET requests to the release host over libcurl: https, or http on loopback (the callers check
// the URL first); redirects are followed to https addresses only. Blocking: call from a worker.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace vemo::updater {

struct FetchLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(15)};
  // The whole request; zero: no limit (a large download on a slow line), `stall` still applies.
  std::chrono::milliseconds total{std::chrono::seconds(30)};
  // Ends a transfer that moved no byte for this long.
  std::chrono::seconds stall{std::chrono::seconds(30)};
  uint64_t max_bytes = 1 << 20;
};

// Called on the worker as the body arrives: once with the announced length (if any) before the
// first piece, then with the size of every piece.
struct FetchProgress {
  std::function<void(std::optional<uint64_t> content_length)> started;
  std::function<void(size_t bytes)> chunk;
};

// The body of a 200 answer; any other status, a transfer error or a body above the limit fails.
[[nodiscard]] Result<std::string> fetch_text(const std::string& url, const FetchLimits& limits);

// The same, written to `fd` as it arrives.
[[nodiscard]] Status fetch_to_file(const std::string& url, int fd, const FetchLimits& limits,
                                   const FetchProgress& progress);

}  // namespace vemo::updater
