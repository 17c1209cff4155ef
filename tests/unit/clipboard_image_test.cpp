// The clipboard's image reply: padded rows and pixels without alpha become packed straight RGBA,
// and what cannot be a whole image is an error, not a read past the pixels. The owner's encoded
// image is refused by its byte count or its header's size before any pixel is decoded.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <vector>

#include "base/glib_ptr.h"
#include "host/clipboard.h"
#include "services/clipboard.h"
#include "services/clipboard_image.h"
#include "support/crafted_image.h"

namespace vemo::services {
namespace {

std::string rgba_of(const nlohmann::json& reply) {
  gsize length = 0;
  guchar* bytes = g_base64_decode(reply["rgba"].get<std::string>().c_str(), &length);
  std::string out(reinterpret_cast<char*>(bytes), length);
  g_free(bytes);
  return out;
}

TEST(ClipboardImage, RowsArePackedAndOpaquePixelsGetAlpha) {
  // 2x2 RGB, each row padded to 8 bytes; the last row without its padding.
  const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 0xee, 0xee, 7, 8, 9, 10, 11, 12};
  auto reply = image_reply(2, 2, 3, 8, rgb);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["width"], 2);
  EXPECT_EQ((*reply)["height"], 2);
  EXPECT_EQ(rgba_of(*reply), std::string("\x01\x02\x03\xff\x04\x05\x06\xff\x07\x08\x09\xff"
                                         "\x0a\x0b\x0c\xff",
                                         16));

  const std::vector<uint8_t> rgba = {9, 8, 7, 0, 1, 2, 3, 128};
  reply = image_reply(2, 1, 4, 8, rgba);
  ASSERT_TRUE(reply);
  EXPECT_EQ(rgba_of(*reply), std::string("\x09\x08\x07\x00\x01\x02\x03\x80", 8));
}

TEST(ClipboardImage, WhatIsNotAWholeImageIsRefused) {
  const std::vector<uint8_t> few(10, 0);
  struct Case {
    int width, height, channels, stride;
    const char* error;
  };
  const Case cases[] = {
      {0, 1, 4, 0, "the clipboard's image is empty"},
      {2, 2, 4, 8, "the clipboard's image data is incomplete"},
      {2, 1, 4, 4, "the clipboard's image data is incomplete"},  // stride shorter than a row
      {2, 1, 2, 4, "the clipboard's image data is incomplete"},  // no such pixel format
      {5000, 5000, 4, 20000, "the clipboard's image is too large (5000x5000 pixels)"},
  };
  for (const auto& c : cases) {
    auto reply = image_reply(c.width, c.height, c.channels, c.stride, few);
    ASSERT_FALSE(reply) << c.width << "x" << c.height;
    EXPECT_EQ(reply.error(), c.error);
  }
}

long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(ClipboardImage, TheFormAskedForIsOneWhoseDecoderStopsAtTheHeader) {
  struct Case {
    std::vector<std::string> offered;
    std::optional<std::string_view> asked;
  };
  const Case cases[] = {
      // Our order, not the owner's.
      {{"TARGETS", "image/bmp", "image/jpeg", "image/png"}, "image/png"},
      {{"image/tiff", "image/vnd.microsoft.icon", "image/jpeg"}, "image/jpeg"},
      {{"image/x-icon"}, "image/x-icon"},
      // Decoders that take the whole image before they tell its size are never asked.
      {{"image/bmp", "image/tiff", "image/gif", "image/svg+xml"}, std::nullopt},
      {{"UTF8_STRING", "text/plain"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::preferred_image_target(c.offered), c.asked)
        << testing::PrintToString(c.offered);
  }
}

TEST(ClipboardImage, AnOwnersImageIsRefusedBeforeItsPixelsAreDecoded) {
  const long before = max_rss_kib();
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)";
  const std::string png = test::png_claiming(1, 1);
  const Case cases[] = {
      {"a PNG header claiming 14 GB of pixels", test::png_claiming(60000, 60000),
       "the clipboard's image is too large (60000x60000 pixels)"},
      {"just above the limit", test::png_claiming(4097, 4096),
       "the clipboard's image is too large (4097x4096 pixels)"},
      {"a JPEG frame header", test::jpeg_claiming(65000, 65000),
       "the clipboard's image is too large (65000x65000 pixels)"},
      // SVG is drawn only in the decoder program, never in this one.
      {"SVG offered as a PNG", svg,
       "the clipboard's image cannot be read: unsupported image format: PNG, JPEG or ICO "
       "expected"},
      {"no image", "GIF89a",
       "the clipboard's image cannot be read: unsupported image format: PNG, JPEG, ICO or SVG "
       "expected"},
      {"nothing sent", "", "the clipboard holds no image"},
  };
  for (const Case& c : cases) {
    auto reply = clipboard_image_reply(c.bytes);
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error(), c.error) << c.name;
  }
  const auto cut_short = clipboard_image_reply(png.substr(0, 20));
  ASSERT_FALSE(cut_short);
  EXPECT_TRUE(cut_short.error().starts_with(
      "the clipboard's image cannot be read: the image could not be decoded: "))
      << cut_short.error();
  // Decoding any of the large ones would have taken gigabytes.
  EXPECT_LT(max_rss_kib() - before, 64 * 1024);

  EXPECT_TRUE(host::check_clipboard_image_length(host::builtins::kMaxEncodedImageBytes));
  EXPECT_EQ(host::check_clipboard_image_length(host::builtins::kMaxEncodedImageBytes + 1).error(),
            "the clipboard's image is larger than 33554432 bytes");
}

TEST(ClipboardImage, AnOwnersImageWithinTheLimitsArrivesAsStraightRgba) {
  const guint8 pixels[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0};
  base::GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, 3, 1, 12, nullptr, nullptr));
  gchar* buffer = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr));
  base::GCharPtr owned(buffer);
  auto reply = clipboard_image_reply(std::string_view(buffer, size));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["width"], 3);
  EXPECT_EQ((*reply)["height"], 1);
  EXPECT_EQ(rgba_of(*reply), std::string(reinterpret_cast<const char*>(pixels), sizeof pixels));
}

}  // namespace
}  // namespace vemo::services
