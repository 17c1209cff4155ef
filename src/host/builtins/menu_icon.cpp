/*
 * Turns the page's icon argument into a MenuIcon of tightly packed RGBA rows. Raw pixels arrive as
 * an object with rgba, width and height and are checked against that size. Encoded images arrive
 * as a byte array or an absolute file path and go through decode_icon, which feeds a GdkPixbuf
 * loader. The loader reports the picture's size before decoding, and any side beyond kMaxIconSide
 * is refused. The result then gets an alpha channel and is copied row by row without the pixbuf's
 * padding.
 */
#include "host/builtins/menu_icon.h"
#include "host/builtins/json_args.h"

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>

#include "base/files.h"
#include "base/glib_ptr.h"
#include "base/json_member.h"

namespace vemo::host::builtins {
namespace {

using base::member;

// Both unsigned and non-negative signed numbers pass is_whole. After that, 0 and anything above
// kMaxIconSide are refused, so 1..1024 is returned.
Result<uint32_t> side(const nlohmann::json& arg, std::string_view key) {
  const auto* value = member(arg, key);
  if (!value || !is_whole(*value) || value->get<uint64_t>() == 0 ||
      value->get<uint64_t>() > kMaxIconSide) {
    return fail(fmt::format("icon `{}` must be a whole number from 1 to {}", key, kMaxIconSide));
  }
  return value->get<uint32_t>();
}

// The length is checked before any element is read, so an oversized array fails without being
// walked. Each element must be 0..255, e.g. 256 or -1 fails.
Result<std::vector<uint8_t>> byte_array(const nlohmann::json& array, size_t limit,
                                        std::string_view what) {
  if (array.size() > limit) return fail(fmt::format("{} is larger than {} bytes", what, limit));
  std::vector<uint8_t> bytes;
  bytes.reserve(array.size());
  for (const auto& value : array) {
    if (!is_whole(value) || value.get<uint64_t>() > 255) {
      return fail(fmt::format("{} must hold numbers from 0 to 255", what));
    }
    bytes.push_back(value.get<uint8_t>());
  }
  return bytes;
}

// The caller has already checked that `rgba` is present, so dereferencing member(arg, "rgba") here
// relies on that. The expected size is width*height*4, e.g. 16x16 gives 1024 bytes.
Result<MenuIcon> from_rgba(const nlohmann::json& arg) {
  MenuIcon icon;
  icon.width = VEMO_TRY(side(arg, "width"));
  icon.height = VEMO_TRY(side(arg, "height"));
  const size_t expected = size_t{icon.width} * icon.height * 4;
  const auto& rgba = *member(arg, "rgba");
  if (rgba.is_array()) {
    icon.rgba = VEMO_TRY(byte_array(rgba, expected, "icon `rgba`"));
  } else if (rgba.is_string()) {
    const auto& text = rgba.get_ref<const std::string&>();
    // Base64 text decodes to about three bytes per four characters. Text whose estimate exceeds
    // the expected size by more than 3 is refused before decoding. For 16 expected bytes, 24
    // characters estimate 18 and pass.
    if (text.size() / 4 * 3 > expected + 3) {
      return fail(fmt::format("icon `rgba` is larger than {} bytes", expected));
    }
    gsize length = 0;
    base::GCharPtr decoded(reinterpret_cast<gchar*>(g_base64_decode(text.c_str(), &length)));
    icon.rgba.assign(decoded.get(), decoded.get() + length);
  } else {
    return fail("icon `rgba` must be an array of bytes or base64 text");
  }
  // Whether the pixels came from an array or from base64, the byte count must equal width*height*4
  // exactly.
  if (icon.rgba.size() != expected) {
    return fail(fmt::format("icon `rgba` holds {} bytes; {}x{} pixels take {}", icon.rgba.size(),
                            icon.width, icon.height, expected));
  }
  return icon;
}

}  // namespace

Result<MenuIcon> decode_icon(const uint8_t* data, size_t size) {
  auto loader = base::adopt(gdk_pixbuf_loader_new());
  // Told the size before any pixel is decoded: a small file may claim a huge picture.
  bool too_large = false;
  g_signal_connect(loader.get(), "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader* self, int width, int height, bool* flag) {
                     if (width <= 0 || height <= 0 || width > static_cast<int>(kMaxIconSide) ||
                         height > static_cast<int>(kMaxIconSide)) {
                       *flag = true;
                       // Decode nothing further at that size.
                       gdk_pixbuf_loader_set_size(self, 1, 1);
                     }
                   }),
                   &too_large);
  base::GErrorSlot error;
  // close runs even when write failed, so the loader is always finished.
  const bool written = gdk_pixbuf_loader_write(loader.get(), data, size, error.out());
  base::GErrorSlot close_error;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), close_error.out());
  // The size check comes before the decode errors, so a picture refused in size-prepared reports
  // its size rather than the error from being shrunk to 1x1.
  if (too_large) {
    return fail(fmt::format("the icon is larger than {}x{} pixels", kMaxIconSide, kMaxIconSide));
  }
  if (!written || !closed) {
    // The write error is preferred; the close error is shown only when writing raised none.
    return fail("the icon is not an image this program can read: " +
                (error ? error.message() : close_error.message()));
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return fail("the icon is not an image this program can read");
  // The result always has four channels, whether or not the source had alpha, so the copy below
  // can take 4 bytes per pixel.
  auto rgba = base::adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  MenuIcon icon;
  icon.width = static_cast<uint32_t>(gdk_pixbuf_get_width(rgba.get()));
  icon.height = static_cast<uint32_t>(gdk_pixbuf_get_height(rgba.get()));
  // Rows may be padded past width*4 bytes. Copying each row's first width*4 bytes gives a tightly
  // packed buffer.
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  icon.rgba.reserve(size_t{icon.width} * icon.height * 4);
  for (uint32_t y = 0; y < icon.height; ++y) {
    const guint8* row = pixels + static_cast<size_t>(y) * stride;
    icon.rgba.insert(icon.rgba.end(), row, row + size_t{icon.width} * 4);
  }
  return icon;
}

// The argument's shape picks the route: an object holding `rgba` means raw pixels, an array means
// file bytes, and a string means a path. An object without `rgba`, or any other type, falls to the
// final error.
Result<MenuIcon> icon_from_arg(const nlohmann::json& arg) {
  if (arg.is_object() && member(arg, "rgba")) return from_rgba(arg);
  if (arg.is_array()) {
    const auto bytes = VEMO_TRY(byte_array(arg, kMaxIconFileBytes, "the icon"));
    return decode_icon(bytes.data(), bytes.size());
  }
  if (arg.is_string()) {
    const std::filesystem::path path(arg.get_ref<const std::string&>());
    // A relative path is refused before any file is touched.
    if (!path.is_absolute()) return fail("an icon path must be absolute");
    auto text = base::read_file(path, kMaxIconFileBytes);
    if (!text) return fail(fmt::format("cannot read the icon {}: {}", path.string(), text.error()));
    return decode_icon(reinterpret_cast<const uint8_t*>(text->data()), text->size());
  }
  return fail("an icon is {rgba, width, height}, an array of image file bytes, or a file path");
}

}  // namespace vemo::host::builtins
