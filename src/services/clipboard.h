#pragma once
// The "clipboard-manager" service: the desktop's clipboard (the CLIPBOARD selection) through the
// host's backend (App::clipboard(), host/clipboard.h), on the main thread. read_text -> the text;
// write_text {text}; read_image -> {width, height, rgba} with rgba the base64 of width*height*4
// bytes (rows top to bottom, straight alpha), read from the owner's encoded image
// (clipboard_image.h) and decoded on the worker pool.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>

#include "base/result.h"
#include "host/app.h"
#include "host/builtins/image.h"

namespace vemo::services {

inline constexpr std::string_view kClipboardService = "clipboard-manager";

// An image above this many pixels is refused rather than copied into a reply of hundreds of MB:
// the limit of every image the program decodes.
inline constexpr uint64_t kClipboardImagePixelLimit = host::builtins::kMaxImagePixels;

// Registers the service with the application being built.
[[nodiscard]] Status register_clipboard(host::Builder& builder);

// The reply of read_image for pixels in memory: `channels` (3 or 4) bytes per pixel, rows
// `stride` bytes apart, each row's pixels first. Without alpha every pixel is made opaque.
[[nodiscard]] Result<nlohmann::json> image_reply(int width, int height, int channels, int stride,
                                                 std::span<const uint8_t> pixels);

}  // namespace vemo::services
