// The clipboard's image reply: padded rows and pixels without alpha become packed straight RGBA,
// and what cannot be a whole image is an error, not a read past the pixels.
#include <glib.h>
#include <gtest/gtest.h>

#include <vector>

#include "services/clipboard.h"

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

}  // namespace
}  // namespace vemo::services
