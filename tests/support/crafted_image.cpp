/*
 * Builds tiny encoded images for tests. gdk-pixbuf encodes a real 1x1 pixbuf, and then the
 * declared dimensions are overwritten in the encoded bytes. The PNG variant also recomputes the
 * IHDR checksum. The JPEG variant patches its baseline frame header in place. png_2x1 encodes an
 * honest image and patches nothing.
 */
#include "support/crafted_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <stdexcept>

#include "base/glib_ptr.h"

namespace vemo::test {
namespace {

std::string one_pixel(const char* type) {
  // RGB without alpha, 8 bits per sample, 1x1; the fill only gives the encoder some pixel data to
  // write.
  base::GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1, 1));
  gdk_pixbuf_fill(pixbuf.get(), 0x336699ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, type, nullptr, nullptr)) {
    throw std::runtime_error(std::string("cannot encode a ") + type);
  }
  // The owning pointer frees the encoder's buffer once its bytes have been copied into the
  // returned string.
  base::GCharPtr owned(buffer);
  return std::string(buffer, size);
}

void put_be32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

void put_be16(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value >> 8);
  bytes[at + 1] = static_cast<char>(value);
}

// PNG's CRC-32 (ISO 3309), over a chunk's type and data.
uint32_t crc32(const std::string& bytes, size_t at, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = at; i < at + length; ++i) {
    crc ^= static_cast<uint8_t>(bytes[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace

std::string png_claiming(uint32_t width, uint32_t height) {
  std::string png = one_pixel("png");
  // Signature (8), then IHDR: length (4), "IHDR" (4), width (4), height (4), 5 more bytes, CRC.
  constexpr size_t kType = 12;
  if (png.compare(kType, 4, "IHDR") != 0) throw std::runtime_error("no IHDR first");
  put_be32(png, kType + 4, width);
  put_be32(png, kType + 8, height);
  // The checksum covers the 4 type bytes and the 13 IHDR data bytes, 17 in all from offset 12, and
  // is stored right after them at 12 + 17 = 29, so the patched chunk still passes a CRC check.
  put_be32(png, kType + 17, crc32(png, kType, 17));
  return png;
}

std::string jpeg_claiming(uint16_t width, uint16_t height) {
  std::string jpeg = one_pixel("jpeg");
  // The baseline frame header: FF C0, length (2), precision (1), height (2), width (2).
  const size_t frame = jpeg.find("\xFF\xC0");
  if (frame == std::string::npos) throw std::runtime_error("no baseline frame header");
  // From the marker, 2 marker bytes, 2 length bytes and 1 precision byte put the height at +5 and
  // the width at +7; find takes the first FF C0 pair in the data.
  put_be16(jpeg, frame + 5, height);
  put_be16(jpeg, frame + 7, width);
  return jpeg;
}

std::string png_2x1() {
  const guchar pixels[] = {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x80};
  base::GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, 2, 1, 8, nullptr, nullptr));
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr);
  base::GCharPtr owned(buffer);
  return std::string(buffer, size);
}

}  // namespace vemo::test
