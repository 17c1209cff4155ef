#pragma once
// The address the main window loads: the server's root on 127.0.0.1.
#include <cstdint>

#include "base/result.h"
#include "base/url.h"

namespace vemo::supervisor {

// Forms "http://127.0.0.1:{port}" and parses it, so the address ends in "/" and carries a port
// only when it is not the scheme's default.
[[nodiscard]] Result<url::Url> main_url(uint16_t port);

}  // namespace vemo::supervisor
