#include "app/main_url.h"

#include <fmt/format.h>

namespace vemo::app {

Result<MainUrl> main_url(uint16_t port) {
  // Serialised as a URL parser would: the default port of http drops out, the path becomes "/".
  if (port == 80) return MainUrl{"http://127.0.0.1/", std::nullopt};
  return MainUrl{fmt::format("http://127.0.0.1:{}/", port), port};
}

}  // namespace vemo::app
