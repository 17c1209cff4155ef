/*
 * Formats the loopback root for a port and lets the URL parser serialise it and report the port.
 */
#include "app/main_url.h"

#include <fmt/format.h>

#include "base/url.h"

namespace vemo::app {

Result<MainUrl> main_url(uint16_t port) {
  auto parsed = url::parse(fmt::format("http://127.0.0.1:{}", port));
  if (!parsed) return fail(parsed.error());
  return MainUrl{parsed->href(), parsed->port()};
}

}  // namespace vemo::app
