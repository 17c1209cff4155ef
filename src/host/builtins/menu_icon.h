#pragma once
// Pictures the page hands to menus and status icons, read into the host's straight RGBA form.
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "host/menu.h"

namespace vemo::host::builtins {

// The largest side an icon may have, and the most bytes an encoded one may take: a menu or a
// status area shows a few dozen pixels, and the page's bytes are held in memory whole.
inline constexpr uint32_t kMaxIconSide = 1024;
inline constexpr size_t kMaxIconFileBytes = size_t{8} * 1024 * 1024;

// Accepts {"rgba": [bytes] or base64 text, "width", "height"}, an array of an image file's bytes
// (PNG, JPEG, ICO, SVG, ...), or the path of such a file.
[[nodiscard]] Result<MenuIcon> icon_from_arg(const nlohmann::json& arg);

// The same for encoded bytes alone; refuses a picture larger than kMaxIconSide before decoding it.
[[nodiscard]] Result<MenuIcon> decode_icon(const uint8_t* data, size_t size);

}  // namespace vemo::host::builtins
