#pragma once
// The clipboard's image as another program offers it: which of the offered forms is asked for,
// and the read_image reply made from that form's bytes. Whatever the owner sends is checked
// against the limits before a decoder allocates anything: first the byte count, then the size
// the image's header declares.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vemo::services {

// The forms asked for, most wanted first: those whose decoders stop at the header (the program's
// own PNG, JPEG and ICO decoders). An owner offering only other forms holds no image for us.
inline constexpr std::string_view kClipboardImageTargets[] = {
    "image/png", "image/jpeg", "image/x-icon", "image/vnd.microsoft.icon"};

// The first of kClipboardImageTargets among the owner's `offered` targets.
[[nodiscard]] std::optional<std::string_view> preferred_image_target(
    std::span<const std::string> offered);

// Refuses an encoded image of `length` bytes before anyone copies it.
[[nodiscard]] Status check_encoded_length(uint64_t length);

// The reply for the bytes of the form asked for (empty when the owner sent none).
[[nodiscard]] Result<nlohmann::json> clipboard_image_reply(std::string_view encoded);

}  // namespace vemo::services
