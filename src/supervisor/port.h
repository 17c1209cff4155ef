#pragma once
// Choosing the server's loopback port. No file is read or written here: the caller hands in the
// port remembered from the last start and stores the one chosen.
#include <cstdint>
#include <optional>

#include "base/result.h"

namespace vemo::supervisor {

inline constexpr uint16_t kFirstFixedPort = 38471;
inline constexpr uint16_t kLastFixedPort = 38503;

// `preferred` if any, then 38471 to 38503, then a port the system assigns: the first one that
// binds on 127.0.0.1 (the listener is closed again before it is returned).
[[nodiscard]] Result<uint16_t> choose_server_port(std::optional<uint16_t> preferred);

}  // namespace vemo::supervisor
