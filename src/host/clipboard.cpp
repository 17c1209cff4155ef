/*
 * Picks which image format to request from the clipboard's owner: the first match in the host's
 * own preference list, in that list's order rather than the owner's. It also refuses an image
 * longer than the host's encoded-image limit before any bytes are copied.
 */
#include "host/clipboard.h"

#include <fmt/format.h>

#include <algorithm>

#include "host/builtins/image.h"

namespace vemo::host {

std::optional<std::string_view> preferred_image_target(std::span<const std::string> offered) {
  // For example, with offered {"image/jpeg", "image/png"} the answer is "image/png".
  for (const std::string_view target : kClipboardImageTargets) {
    if (std::ranges::find(offered, target) != offered.end()) return target;
  }
  return std::nullopt;
}

Status check_clipboard_image_length(uint64_t length) {
  // The limit is inclusive: a length of exactly kMaxEncodedImageBytes passes.
  if (length <= builtins::kMaxEncodedImageBytes) return {};
  return fail(fmt::format("the clipboard's image is larger than {} bytes",
                          builtins::kMaxEncodedImageBytes));
}

}  // namespace vemo::host
