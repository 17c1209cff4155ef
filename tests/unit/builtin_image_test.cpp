// The "image" and "resources" built-ins on the headless backend: images made, decoded and read
// back, bad and hostile input, and resources kept per window.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>

#include "base/glib_ptr.h"
#include "config/app_config.h"
#include "host/builtins/image.h"
#include "host/builtins/resources.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::host::builtins {
namespace {

using nlohmann::json;
// The origin the pages claim to call from, in every call in this file.
constexpr std::string_view kPage = "http://127.0.0.1:4000/";

// Three by two pixels, each channel different, half of them translucent.
const std::string kPixels = {'\x01', '\x02', '\x03', '\xFF', '\x10', '\x20', '\x30', '\x80',
                             '\x7F', '\x00', '\xFE', '\x00', '\xAA', '\xBB', '\xCC', '\xFF',
                             '\x00', '\x00', '\x00', '\x40', '\xFF', '\xFF', '\xFF', '\xFF'};

// Encodes kPixels (3x2 RGBA, 8 bits per channel, rows 12 bytes apart) with gdk-pixbuf as `type`.
// The pixbuf borrows kPixels' storage with no free function, so kPixels must outlive it; the
// buffer gdk-pixbuf allocates is copied out and then released with g_free.
std::string encoded(const char* type) {
  base::GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(kPixels.data()), GDK_COLORSPACE_RGB,
                               TRUE, 8, 3, 2, 12, nullptr, nullptr));
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, type, nullptr, nullptr));
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

// Bitwise CRC-32 over a chunk's type and data, as every PNG chunk ends with. (0 - (crc & 1)) is
// all ones only when the low bit is set, so the constant is XORed in only on those steps.
uint32_t crc32(std::string_view data) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// One PNG chunk: the big-endian length of the data, the type, the data, then the CRC of type and
// data (the length is not covered).
std::string chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  return be32(data.size()) + body + be32(crc32(body));
}

// A valid one-bit greyscale PNG of zeros: a few tens of kilobytes that decode to gigabytes.
std::string decompression_bomb(uint32_t side) {
  // Each row is a filter byte plus one bit per pixel, rounded up to whole bytes. For side 30000
  // that is 1 + 3750 = 3751 zero bytes, about 112 MB over all rows before compression.
  const std::string raw_row(1 + (side + 7) / 8, '\0');
  base::GObjectPtr<GZlibCompressor> zlib(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 9));
  std::string idat;
  std::vector<char> out(1 << 16);
  // One pass more than there are rows: the last pass feeds no input with INPUT_AT_END and loops
  // until the compressor reports FINISHED, flushing whatever it still holds.
  for (uint32_t row = 0; row <= side; ++row) {
    const bool last = row == side;
    std::string_view in = last ? std::string_view() : std::string_view(raw_row);
    GConverterResult result;
    do {
      gsize read = 0, written = 0;
      // The 64 KiB output buffer may fill before a row is consumed, so each call appends what it
      // wrote and drops what it read, and the loop repeats until the row is gone.
      result = g_converter_convert(
          G_CONVERTER(zlib.get()), in.data(), in.size(), out.data(), out.size(),
          last ? G_CONVERTER_INPUT_AT_END : G_CONVERTER_NO_FLAGS, &read, &written, nullptr);
      idat.append(out.data(), written);
      in.remove_prefix(read);
    } while (!in.empty() || (last && result != G_CONVERTER_FINISHED));
  }
  // IHDR holds width and height, then bit depth 1 and colour type 0 (greyscale), with compression,
  // filter and interlace all 0.
  const std::string ihdr = be32(side) + be32(side) + std::string{1, 0, 0, 0, 0};
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", "");
}

// Peak resident set of this process, in KiB on Linux. Because it is a peak, a later value minus an
// earlier one shows only growth past the old high mark.
long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class ImageService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pages may call any command here. The resource folder is the build's helpers folder, where
    // SVG decoding looks for its decoder program, as the ImageDecoder test below shows.
    app_ = test::make_headless_app(
        home_.path(), {},
        {.resource_dir = VEMO_BUILD_DIR "/helpers", .command_allowed = test::allow_everything});
    ASSERT_TRUE(app_->create_window(test::window_named("main")));
    ASSERT_TRUE(app_->create_window(test::window_named("second")));
  }
  // Page calls get a 20000 ms timeout, which leaves room for a decoder process to run.
  json call(const std::string& command, json args, const std::string& window = "main") {
    auto reply = app_->page_invoke(window, std::string(kPage), command, std::move(args), 20000);
    return test::reply_json(reply);
  }
  // The rid of a new image, or the error.
  json make(const std::string& command, json args) {
    return call("plugin:image|" + command, std::move(args));
  }
  test::TempDir home_;
  std::unique_ptr<headless::HeadlessApp> app_;
};

TEST_F(ImageService, MadeFromPixelsAndReadBack) {
  // char may be signed, so a byte such as \xFF would read as -1; the mask brings every value into
  // 0 to 255. The loop then checks that both accepted rgba forms, a byte array and base64, give
  // the same image.
  std::vector<int> numbers(kPixels.begin(), kPixels.end());
  for (int& n : numbers) n &= 0xFF;
  for (const json& rgba : {json(numbers), json(to_base64(kPixels))}) {
    const json made = make("new", {{"rgba", rgba}, {"width", 3}, {"height", 2}});
    ASSERT_TRUE(made.contains("ok")) << made;
    EXPECT_EQ(call("plugin:image|size", {{"rid", made["ok"]}}),
              (json{{"ok", {{"width", 3}, {"height", 2}}}}));
    EXPECT_EQ(call("plugin:image|rgba", {{"rid", made["ok"]}}), (json{{"ok", to_base64(kPixels)}}));
  }
  // 3x2 data for a 2x2 image: 2 * 2 * 4 = 16 bytes are needed and 24 are given.
  EXPECT_EQ(make("new", {{"rgba", to_base64(kPixels)}, {"width", 2}, {"height", 2}}),
            (json{{"err", "the image data has 24 bytes; 2x2 RGBA pixels need 16"}}));
  EXPECT_EQ(make("new", {{"rgba", "AAA*"}, {"width", 1}, {"height", 1}}),
            (json{{"err",
                   "invalid args `rgba` for command `new`: expected an array of bytes or a base64 "
                   "string"}}));
  EXPECT_EQ(
      make("new", {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}}),
      (json{{"err", "invalid args `rgba` for command `new`: expected numbers from 0 to 255"}}));
  EXPECT_EQ(make("new", {{"rgba", ""}, {"width", 0}, {"height", 1}}),
            (json{{"err",
                   "invalid args `width` for command `new`: expected a positive whole number of "
                   "pixels"}}));
  // 70000 * 70000 = 4,900,000,000 pixels, far past the 16777216 limit.
  EXPECT_EQ(make("new", {{"rgba", ""}, {"width", 70000}, {"height", 70000}}),
            (json{{"err", "the image is too large: 70000x70000 pixels (at most 16777216)"}}));
}

TEST_F(ImageService, DecodesPngJpegIcoAndSvg) {
  // PNG is lossless and keeps alpha, so the decoded pixels must equal kPixels byte for byte.
  const json png = make("from_bytes", {{"bytes", to_base64(encoded("png"))}});
  ASSERT_TRUE(png.contains("ok")) << png;
  EXPECT_EQ(call("plugin:image|rgba", {{"rid", png["ok"]}}), (json{{"ok", to_base64(kPixels)}}));

  // Only sizes are compared for these types, since JPEG is lossy and drops alpha. The bytes go as
  // a number array to cover that form of the argument too.
  for (const char* type : {"jpeg", "ico"}) {
    const std::string bytes = encoded(type);
    std::vector<int> numbers;
    for (unsigned char b : bytes) numbers.push_back(b);
    const json image = make("from_bytes", {{"bytes", numbers}});
    ASSERT_TRUE(image.contains("ok")) << type << image;
    EXPECT_EQ(call("plugin:image|size", {{"rid", image["ok"]}}),
              (json{{"ok", {{"width", 3}, {"height", 2}}}}))
        << type;
  }
  const std::string svg =
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" "
      "height=\"5\"><rect width=\"4\" height=\"5\" fill=\"#ff0000\"/></svg>";
  const std::string path = (home_.path() / "icon.svg").string();
  // The SVG is handed over by path rather than by bytes, which covers from_path.
  std::ofstream(path) << svg;
  const json image = make("from_path", {{"path", path}});
  ASSERT_TRUE(image.contains("ok")) << image;
  EXPECT_EQ(call("plugin:image|size", {{"rid", image["ok"]}}),
            (json{{"ok", {{"width", 4}, {"height", 5}}}}));
  const json rgba = call("plugin:image|rgba", {{"rid", image["ok"]}});
  auto pixels = bytes_from_json(rgba["ok"], 1000);
  ASSERT_TRUE(pixels);
  // 4 x 5 pixels x 4 bytes = 80 bytes.
  ASSERT_EQ(pixels->size(), 4u * 5u * 4u);
  EXPECT_EQ(pixels->substr(0, 4), std::string("\xFF\x00\x00\xFF", 4));  // opaque red
}

TEST_F(ImageService, BadAndHostileInputIsAClearErrorWithBoundedMemory) {
  // Bytes in none of the accepted formats get an error naming what is accepted, not a decoding
  // failure.
  EXPECT_EQ(make("from_bytes", {{"bytes", to_base64("GIF89a....")}}),
            (json{{"err", "unsupported image format: PNG, JPEG, ICO or SVG expected"}}));
  const std::string png = encoded("png");
  // Half of a valid PNG. Only the prefix of the error is fixed, so only the prefix is compared.
  const json truncated = make("from_bytes", {{"bytes", to_base64(png.substr(0, png.size() / 2))}});
  ASSERT_TRUE(truncated.contains("err"));
  EXPECT_TRUE(truncated["err"].get<std::string>().starts_with("the image could not be decoded"))
      << truncated;

  // Peak memory is read before both bombs; the bound checked afterwards holds only if neither of
  // them is decoded.
  const long before = max_rss_kib();
  const std::string bomb = decompression_bomb(30000);
  // The bomb must be small as input for the test to mean anything: under 1 MiB, yet it would
  // expand to 30000 x 30000 = 900,000,000 pixels.
  ASSERT_LT(bomb.size(), 1024u * 1024u);
  EXPECT_EQ(make("from_bytes", {{"bytes", to_base64(bomb)}}),
            (json{{"err", "the image is too large: 30000x30000 pixels (at most 16777216)"}}));
  // This SVG is a few dozen bytes that only declare a size; the 60000 x 60000 it declares is
  // enough for a refusal.
  const std::string svg_bomb =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="60000" height="60000"/>)";
  EXPECT_EQ(make("from_bytes", {{"bytes", to_base64(svg_bomb)}}),
            (json{{"err", "the image is too large: 60000x60000 pixels (at most 16777216)"}}));
  // Decoding either would take gigabytes; the refusals took next to nothing.
  EXPECT_LT(max_rss_kib() - before, 64 * 1024);

  const auto huge = home_.path() / "huge.png";
  std::ofstream(huge) << png;
  // resize_file pads the valid PNG with zeros up to 100 MiB, past the 33554432-byte (32 MiB) read
  // limit, so the size check decides the reply.
  std::filesystem::resize_file(huge, 100ull * 1024 * 1024);
  EXPECT_EQ(make("from_path", {{"path", huge.string()}}),
            (json{{"err", "cannot read the image " + huge.string() + ": " + huge.string() +
                              " is larger than 33554432 bytes"}}));
  const json missing = make("from_path", {{"path", "/nonexistent/x.png"}});
  EXPECT_TRUE(
      missing["err"].get<std::string>().starts_with("cannot read the image /nonexistent/x.png"))
      << missing;
  // A relative path is refused as a bad argument.
  EXPECT_EQ(
      make("from_path", {{"path", "x.png"}}),
      (json{{"err", "invalid args `path` for command `from_path`: An absolute path is required"}}));
  // The home folder exists, but it is a directory.
  EXPECT_EQ(make("from_path", {{"path", home_.path().string()}}),
            (json{{"err", "cannot read the image " + home_.path().string() + ": " +
                              home_.path().string() + " is not a regular file"}}));
}

// SVG is drawn by the decoder program; whatever becomes of that process, the page gets a clear
// error and the program goes on. Each row puts a stand-in decoder in the resources folder.
TEST(ImageDecoder, ItsFailuresAreClearErrors) {
  // A valid 2x2 SVG, so each row fails only through the decoder script written for that row.
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"/>)";
  struct Case {
    const char* name;
    const char* script;  // nullptr: no decoder program at all
    std::string error;
  };
  // The rows show the protocol. A decoder answers "W H" and a newline, then W x H x 4 RGBA bytes.
  // Text printed with a non-zero exit reaches the page as the error (the "refuses" row), while a
  // silent exit is reported by its status.
  const Case cases[] = {
      {"missing", nullptr, "the image could not be decoded: cannot run "},
      {"crashes", "kill -SEGV $$",
       "the image could not be decoded: the decoder ended with signal: 11 (SIGSEGV)"},
      {"fails without a word", "exit 1",
       "the image could not be decoded: the decoder ended with exit status: 1"},
      {"refuses", "printf 'the image is too large'; exit 1", "the image is too large"},
      {"answers garbage", "printf 'two by two\\n'",
       "the image could not be decoded: the decoder's answer is malformed"},
      {"promises more pixels than it sends", "printf '2 2\\nabcd'",
       "the image data has 4 bytes; 2x2 RGBA pixels need 16"},
      {"claims a huge image", "printf '70000 70000\\n'",
       "the image is too large: 70000x70000 pixels (at most 16777216)"},
  };
  // Each row gets its own home, resource folder and app, so one row's decoder never serves another
  // row.
  for (const Case& c : cases) {
    test::TempDir home;
    const auto resources = home.path() / "resources";
    std::filesystem::create_directories(resources);
    if (c.script) {
      const auto decoder = resources / std::string(config::kImageDecoderName);
      // The script drains standard input first, so it ends the way its row says, whatever the host
      // has written to it.
      std::ofstream(decoder) << "#!/bin/sh\ncat >/dev/null\n" << c.script << "\n";
      // owner_all makes the script executable.
      std::filesystem::permissions(decoder, std::filesystem::perms::owner_all);
    }
    auto app = test::make_headless_app(
        home.path(), {}, {.resource_dir = resources, .command_allowed = test::allow_everything});
    ASSERT_TRUE(app->create_window(test::window_named("main")));
    const json reply = test::reply_json(app->page_invoke(
        "main", std::string(kPage), "plugin:image|from_bytes", {{"bytes", to_base64(svg)}}, 20000));
    ASSERT_TRUE(reply.contains("err")) << c.name << reply;
    // Only the start is compared, because the "missing" row's error goes on with the system's
    // reason for failing to run the program.
    EXPECT_TRUE(reply["err"].get<std::string>().starts_with(c.error)) << c.name << reply;
  }
}

TEST_F(ImageService, ResourcesBelongToTheirWindow) {
  const json made = make("new", {{"rgba", to_base64(kPixels)}, {"width", 3}, {"height", 2}});
  ASSERT_TRUE(made.contains("ok"));
  const uint64_t rid = made["ok"].get<uint64_t>();
  // Another window's call, a call on a closed id and a second close all get this one reply.
  const json unknown = {{"err", fmt::format("unknown resource id {}", rid)}};
  // Another window's page cannot read or close it.
  EXPECT_EQ(call("plugin:image|size", {{"rid", rid}}, "second"), unknown);
  EXPECT_EQ(call("plugin:resources|close", {{"rid", rid}}, "second"), unknown);
  EXPECT_EQ(call("plugin:resources|close", {{"rid", rid}}), (json{{"ok", nullptr}}));
  EXPECT_EQ(call("plugin:image|size", {{"rid", rid}}), unknown);
  EXPECT_EQ(call("plugin:resources|close", {{"rid", rid}}), unknown);
  // -1 is no resource id at all, so it fails as a bad argument rather than as an unknown id.
  EXPECT_EQ(call("plugin:resources|close", {{"rid", -1}}),
            (json{{"err", "invalid args `rid` for command `close`: expected a resource id"}}));

  // Closing a window frees what it held.
  auto table = *app_->try_state<ResourceTable>();
  ASSERT_TRUE(
      make("new", {{"rgba", to_base64(kPixels)}, {"width", 3}, {"height", 2}}).contains("ok"));
  ASSERT_TRUE(call("plugin:image|new", {{"rgba", to_base64(kPixels)}, {"width", 3}, {"height", 2}},
                   "second")
                  .contains("ok"));
  EXPECT_EQ(table->count("second"), 1u);
  // Closing second drops its image. Main keeps one: its first image was closed above, and one new
  // image was made since.
  app_->user_close("second");
  EXPECT_EQ(table->count("second"), 0u);
  EXPECT_EQ(table->count("main"), 1u);
}

// A resource of another kind, which get_as must refuse to hand back as an image.
struct Other : Resource {
  std::string_view kind() const override { return "menu"; }
};

TEST(ResourceTable, KindsAndLimits) {
  ResourceTable table;
  auto other = table.add("w", std::make_shared<Other>());
  ASSERT_TRUE(other);
  auto as_image = table.get_as<Image>("w", *other, "an image");
  ASSERT_FALSE(as_image);
  EXPECT_EQ(as_image.error(), fmt::format("resource {} is not an image", *other));

  // One byte over the 512 MiB per-window budget is refused. Exactly the budget is accepted on "x",
  // after which even one more byte is refused until that resource is closed.
  auto big = table.add("w", std::make_shared<Other>(), kMaxResourceBytesPerWindow + 1);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "the window's resources would hold more than 512 MiB; close some first");
  auto all = table.add("x", std::make_shared<Other>(), kMaxResourceBytesPerWindow);
  ASSERT_TRUE(all);
  EXPECT_FALSE(table.add("x", std::make_shared<Other>(), 1));
  ASSERT_TRUE(table.close("x", *all));
  EXPECT_TRUE(table.add("x", std::make_shared<Other>(), 1));

  // The loop starts at 1 because `other` already takes one of the slots of "w" (big was refused
  // and holds none), so "w" ends at 4096.
  for (size_t i = 1; i < kMaxResourcesPerWindow; ++i)
    ASSERT_TRUE(table.add("w", std::make_shared<Other>()));
  auto full = table.add("w", std::make_shared<Other>());
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "too many resources (at most 4096 per window); close some first");
  // Closing any one resource frees a slot at once.
  ASSERT_TRUE(table.close("w", *other));
  EXPECT_TRUE(table.add("w", std::make_shared<Other>()));
}

}  // namespace
}  // namespace vemo::host::builtins
