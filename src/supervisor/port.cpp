#include "supervisor/port.h"

#include <vector>

#include "base/socket.h"

namespace vemo::supervisor {
namespace {

// Binds 127.0.0.1:`port`; nothing when the port is taken, an error when the bound port cannot
// be read back.
Result<std::optional<uint16_t>> try_port(uint16_t port) {
  auto listener = base::listen_loopback(port);
  if (!listener) return std::optional<uint16_t>();
  return std::optional<uint16_t>(VEMO_TRY(base::local_port(listener->get())));
}

}  // namespace

Result<uint16_t> choose_server_port(std::optional<uint16_t> preferred) {
  std::vector<uint16_t> candidates;
  if (preferred && *preferred != 0) candidates.push_back(*preferred);
  for (unsigned port = kFirstFixedPort; port <= kLastFixedPort; ++port) {
    candidates.push_back(static_cast<uint16_t>(port));
  }
  for (uint16_t candidate : candidates) {
    const std::optional<uint16_t> port = VEMO_TRY(try_port(candidate));
    if (port) return *port;
  }
  const base::UniqueFd listener = VEMO_TRY(base::listen_loopback(0));
  return base::local_port(listener.get());
}

}  // namespace vemo::supervisor
