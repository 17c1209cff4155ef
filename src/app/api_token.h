#pragma once
// The per-launch API token as shared state: registered by run(), read by the
// "get_desktop_api_token" command. Immutable once registered, never written to disk.
#include <string>

namespace vemo::app {

struct DesktopApiToken {
  const std::string token;
};

}  // namespace vemo::app
