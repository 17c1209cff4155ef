#pragma once
// Images the page hands the host (for icons) or asks it to decode: straight RGBA, 8 bits per
// channel, rows top to bottom. Decoding takes PNG, JPEG, ICO and SVG only, and stops at the
// header of an image larger than the limit, before any pixel memory is taken.
//
// SVG is drawn by the decoder program (AppConfig::image_decoder_name, beside the resources), one
// process per image: the SVG renderer is a whole XML, CSS and drawing engine, several megabytes
// that would stay in the program for good once loaded, and a drawing that takes too long or
// crashes ends only that process. The smaller PNG, JPEG and ICO decoders run in the program.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/builtins/resources.h"

namespace vemo::host::builtins {

// 64 MiB of pixels (4096 x 4096, or any shape of that area).
inline constexpr uint64_t kMaxImagePixels = uint64_t{16} * 1024 * 1024;
// An encoded image (a file, or bytes from the page) above this is refused unread.
inline constexpr uint64_t kMaxEncodedImageBytes = uint64_t{32} * 1024 * 1024;

class Image : public Resource {
 public:
  Image(int width, int height, std::string rgba)
      : width_(width), height_(height), rgba_(std::move(rgba)) {}
  std::string_view kind() const override { return "image"; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& rgba() const { return rgba_; }

 private:
  int width_;
  int height_;
  std::string rgba_;
};

// `rgba` must hold exactly width * height * 4 bytes.
[[nodiscard]] Result<std::shared_ptr<Image>> image_from_rgba(std::string rgba, int64_t width,
                                                             int64_t height);
// A PNG, JPEG, ICO or SVG image in memory; an SVG is drawn by the decoder program at `svg_decoder`
// (an absolute path).
[[nodiscard]] Result<std::shared_ptr<Image>> decode_image(std::string_view bytes,
                                                          const std::filesystem::path& svg_decoder);
// The same, from a regular file of at most kMaxEncodedImageBytes.
[[nodiscard]] Result<std::shared_ptr<Image>> image_from_file(
    const std::filesystem::path& path, const std::filesystem::path& svg_decoder);
// Any of the four formats, decoded in this process: what the decoder program does.
[[nodiscard]] Result<std::shared_ptr<Image>> decode_in_this_process(std::string_view bytes);
struct ImageSize {
  int64_t width = 0;
  int64_t height = 0;
};
// The size a PNG, JPEG or ICO image's header declares, read without decoding a single pixel, for
// a caller with a limit of its own; SVG is refused (its size is known only to its renderer).
[[nodiscard]] Result<ImageSize> raster_image_size(std::string_view bytes);
// The decoder program's main: `--parent=PID`, the image on stdin (a regular file).
int run_image_decoder(int argc, char** argv);

// Bytes as the page sends them: an array of numbers 0..255, or a base64 string (standard
// alphabet, padded). At most `limit` bytes.
[[nodiscard]] Result<std::string> bytes_from_json(const nlohmann::json& value, uint64_t limit);
std::string to_base64(std::string_view bytes);

}  // namespace vemo::host::builtins
