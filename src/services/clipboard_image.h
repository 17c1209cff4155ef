#pragma once
// The read_image reply made from the bytes of the clipboard's image as another program offers it
// (which form is asked for, and the byte count's limit, are the host's: host/clipboard.h).
// Whatever the owner sends is checked against the limits before a decoder allocates anything:
// first the byte count, then the size the image's header declares.
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"

namespace vemo::services {

// The reply for the bytes of the form asked for (empty when the owner sent none).
[[nodiscard]] Result<nlohmann::json> clipboard_image_reply(std::string_view encoded);

}  // namespace vemo::services
