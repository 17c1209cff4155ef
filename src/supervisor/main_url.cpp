/*
 * Builds the main window's loopback address from the port and parses it.
 */
#include "supervisor/main_url.h"

#include <fmt/format.h>

namespace vemo::supervisor {

Result<url::Url> main_url(uint16_t port) {
  return url::parse(fmt::format("http://127.0.0.1:{}", port));
}

}  // namespace vemo::supervisor
