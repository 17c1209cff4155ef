/*
 * Turns the clipboard owner's encoded image into the read_image reply. It refuses in order: empty
 * input, a byte count over the host's limit, an unreadable header, then a declared size over the
 * pixel limit. Only after those checks is the image decoded. The decoded RGBA goes to image_reply
 * as four packed channels.
 */
#include "services/clipboard_image.h"

#include <fmt/format.h>

#include "host/builtins/image.h"
#include "host/clipboard.h"
#include "services/clipboard.h"

namespace vemo::services {

Result<nlohmann::json> clipboard_image_reply(std::string_view encoded) {
  if (encoded.empty()) return fail("the clipboard holds no image");
  VEMO_TRY(host::check_clipboard_image_length(encoded.size()));
  auto size = host::builtins::raster_image_size(encoded);
  if (!size) return fail(fmt::format("the clipboard's image cannot be read: {}", size.error()));
  // Both sides are widened to 64 bits before multiplying, so a header claiming 70000x70000 is
  // compared as 4,900,000,000 pixels without overflow.
  if (static_cast<uint64_t>(size->width) * static_cast<uint64_t>(size->height) >
      kClipboardImagePixelLimit) {
    return fail(fmt::format("the clipboard's image is too large ({}x{} pixels)", size->width,
                            size->height));
  }
  auto image = host::builtins::decode_in_this_process(encoded);
  if (!image) return fail(fmt::format("the clipboard's image cannot be read: {}", image.error()));
  const auto& rgba = (*image)->rgba();
  // With a stride of width*4, image_reply's size check needs exactly width*height*4 bytes.
  return image_reply((*image)->width(), (*image)->height(), 4, (*image)->width() * 4,
                     {reinterpret_cast<const uint8_t*>(rgba.data()), rgba.size()});
}

}  // namespace vemo::services
