#pragma once
// The address the main window loads: the server's root on 127.0.0.1.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace vemo::app {

struct MainUrl {
  std::string href;              // serialised, ends in "/"
  std::optional<uint16_t> port;  // absent for the scheme's default port
};

// Forms "http://127.0.0.1:{port}" and parses it as a URL.
Result<MainUrl> main_url(uint16_t port);

}  // namespace vemo::app
