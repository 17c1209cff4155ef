#pragma once
// Loopback TCP with time limits, for choosing a port and probing a server.
#include <chrono>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "base/unique_fd.h"

namespace vemo::base {

// A listening socket on 127.0.0.1 at `port` (0: the system picks a free one).
[[nodiscard]] Result<UniqueFd> listen_loopback(uint16_t port);
// The port a bound socket got.
[[nodiscard]] Result<uint16_t> local_port(int fd);

// A connection to 127.0.0.1 at `port`, given up after `limit` (a late connection reads
// "Connection timed out (os error 110)").
[[nodiscard]] Result<UniqueFd> connect_loopback(uint16_t port, std::chrono::milliseconds limit);

// The same time limit on every later read and write of `fd`.
[[nodiscard]] Status set_io_timeouts(int fd, std::chrono::milliseconds limit);

// Writes all of `data`; on failure the OS error text.
[[nodiscard]] Status send_all(int fd, std::string_view data);

}  // namespace vemo::base
