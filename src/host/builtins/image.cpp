#include "host/builtins/image.h"

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "base/files.h"
#include "base/glib_ptr.h"
#include "base/process.h"

namespace vemo::host::builtins {
namespace {

std::string too_large(uint64_t width, uint64_t height) {
  return fmt::format("the image is too large: {}x{} pixels (at most {})", width, height,
                     kMaxImagePixels);
}

bool fits(int64_t width, int64_t height) {
  return width > 0 && height > 0 &&
         static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= kMaxImagePixels;
}

// The decoder for the bytes' format, told by their first bytes: only these four decoders ever
// see what a page sends.
const char* loader_type(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "jpeg";
  if (bytes.size() >= 6 && bytes.starts_with(std::string_view("\0\0\1\0", 4))) return "ico";
  std::string_view text = bytes.substr(0, 4096);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && text[first] == '<' &&
      text.find("<svg") != std::string_view::npos) {
    return "svg";
  }
  return nullptr;
}

// The decoder's name for `bytes`, if they are an image of one of the four formats and not too big.
Result<const char*> decodable_type(std::string_view bytes) {
  if (bytes.size() > kMaxEncodedImageBytes) {
    return fail(fmt::format("the image is larger than {} bytes", kMaxEncodedImageBytes));
  }
  const char* type = loader_type(bytes);
  if (!type) return fail("unsupported image format: PNG, JPEG, ICO or SVG expected");
  return type;
}

struct SizeCheck {
  bool header_only = false;  // stop at the header whatever the size
  bool seen = false;
  int width = 0;
  int height = 0;
  bool refused = false;
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  check->seen = true;
  check->width = width;
  check->height = height;
  check->refused = !fits(width, height);
  if (check->refused || check->header_only) {
    // A size of zero makes the decoder stop before it allocates the image.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

Result<std::shared_ptr<Image>> from_pixbuf(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (!fits(width, height)) return fail(too_large(width, height));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) {
    return fail("the image has a pixel format that cannot be read");
  }
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const uint8_t* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::string rgba;
  rgba.reserve(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * channels;
      rgba.push_back(static_cast<char>(p[0]));
      rgba.push_back(static_cast<char>(p[1]));
      rgba.push_back(static_cast<char>(p[2]));
      rgba.push_back(static_cast<char>(channels == 4 ? p[3] : 0xFF));
    }
  }
  return std::make_shared<Image>(width, height, std::move(rgba));
}

// A `type` decoder that has been given `bytes`, and the first error it reported.
struct Fed {
  base::GObjectPtr<GdkPixbufLoader> loader;
  bool complete = false;
  std::string error;
};

Fed feed(std::string_view bytes, const char* type, SizeCheck& check) {
  Fed fed;
  base::GErrorSlot created;
  fed.loader.reset(gdk_pixbuf_loader_new_with_type(type, created.out()));
  if (!fed.loader) {
    fed.error = fmt::format("no {} decoder: {}", type, created.message());
    return fed;
  }
  g_signal_connect(fed.loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);
  // Fed in pieces so that a stop at the header leaves the rest undecoded.
  constexpr size_t kPiece = size_t{64} * 1024;
  const auto stopped = [&] { return check.refused || (check.header_only && check.seen); };
  bool written = true;
  for (size_t at = 0; at < bytes.size() && written && !stopped(); at += kPiece) {
    const std::string_view piece = bytes.substr(at, kPiece);
    base::GErrorSlot error;
    written = gdk_pixbuf_loader_write(
        fed.loader.get(), reinterpret_cast<const guchar*>(piece.data()), piece.size(), error.out());
    if (!written) fed.error = error.message();
  }
  base::GErrorSlot closing;
  const bool closed = gdk_pixbuf_loader_close(fed.loader.get(), closing.out());
  if (fed.error.empty()) fed.error = closing.message();
  g_signal_handlers_disconnect_by_data(fed.loader.get(), &check);
  fed.complete = written && closed;
  return fed;
}

Result<std::shared_ptr<Image>> decode_here(std::string_view bytes, const char* type) {
  SizeCheck check;
  const Fed fed = feed(bytes, type, check);
  if (!fed.loader) return fail(fed.error);
  if (check.refused) return fail(too_large(check.width, check.height));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(fed.loader.get());
  if (!fed.complete || !pixbuf) {
    return fail(fmt::format("the image could not be decoded: {}",
                            fed.error.empty() ? "no image in the data" : fed.error));
  }
  return from_pixbuf(pixbuf);
}

// `text` as a whole number of at most nine digits, nothing else.
std::optional<int64_t> whole_number(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The decoder program's answer on its stdout: "<width> <height>\n" and the RGBA pixels, exit
// status 0; or the reason it refused the image, exit status 1.
constexpr int kDecoderRefused = 1;
// Far beyond what an honest SVG of at most kMaxImagePixels takes to draw.
constexpr int kDecoderSeconds = 15;

Result<std::shared_ptr<Image>> decode_in_decoder(std::string_view bytes,
                                                 const std::filesystem::path& decoder) {
  if (!decoder.is_absolute()) return fail("the image could not be decoded: no decoder program");
  base::CaptureOptions options;
  options.input = bytes;
  options.time_limit = std::chrono::seconds(kDecoderSeconds);
  auto run = base::run_and_capture(decoder, {fmt::format("--parent={}", ::getpid())}, options);
  if (!run) {
    return fail(fmt::format("the image could not be decoded: cannot run {}: {}", decoder.string(),
                            run.error()));
  }
  if (run->timed_out) {
    return fail(
        fmt::format("the image could not be decoded: it took more than {} s", kDecoderSeconds));
  }
  const int status = run->wait_status;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kDecoderRefused && !run->out.empty()) {
    return fail(run->out);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail(fmt::format("the image could not be decoded: the decoder ended with {}",
                            base::exit_status_text(status)));
  }
  // Checked as closely as anything else from outside: the pixels must be exactly what the header
  // says, and the header within the limits.
  const std::string_view out = run->out;
  const size_t newline = out.find('\n');
  const std::string_view header = out.substr(0, newline);
  const size_t space = header.find(' ');
  const auto width = whole_number(header.substr(0, space));
  const auto height =
      space == std::string_view::npos ? std::nullopt : whole_number(header.substr(space + 1));
  if (newline == std::string_view::npos || !width || !height) {
    return fail("the image could not be decoded: the decoder's answer is malformed");
  }
  std::string pixels = std::move(run->out);
  pixels.erase(0, newline + 1);
  return image_from_rgba(std::move(pixels), *width, *height);
}

}  // namespace

Result<std::shared_ptr<Image>> image_from_rgba(std::string rgba, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return fail("the image's width and height must be positive");
  if (!fits(width, height)) return fail(too_large(width, height));
  const uint64_t expected = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (rgba.size() != expected) {
    return fail(fmt::format("the image data has {} bytes; {}x{} RGBA pixels need {}", rgba.size(),
                            width, height, expected));
  }
  return std::make_shared<Image>(static_cast<int>(width), static_cast<int>(height),
                                 std::move(rgba));
}

Result<std::shared_ptr<Image>> decode_image(std::string_view bytes,
                                            const std::filesystem::path& svg_decoder) {
  const char* type = VEMO_TRY(decodable_type(bytes));
  if (std::string_view(type) == "svg") return decode_in_decoder(bytes, svg_decoder);
  return decode_here(bytes, type);
}

Result<std::shared_ptr<Image>> decode_in_this_process(std::string_view bytes) {
  return decode_here(bytes, VEMO_TRY(decodable_type(bytes)));
}

Result<ImageSize> raster_image_size(std::string_view bytes) {
  const char* type = VEMO_TRY(decodable_type(bytes));
  if (std::string_view(type) == "svg") {
    return fail("unsupported image format: PNG, JPEG or ICO expected");
  }
  SizeCheck check{.header_only = true};
  const Fed fed = feed(bytes, type, check);
  if (!fed.loader) return fail(fed.error);
  if (!check.seen) {
    return fail(fmt::format("the image could not be decoded: {}",
                            fed.error.empty() ? "no size in its header" : fed.error));
  }
  return ImageSize{check.width, check.height};
}

Result<std::shared_ptr<Image>> image_from_file(const std::filesystem::path& path,
                                               const std::filesystem::path& svg_decoder) {
  auto bytes = base::read_file(path, kMaxEncodedImageBytes);
  if (!bytes)
    return fail(fmt::format("cannot read the image {}: {}", path.string(), bytes.error()));
  return decode_image(*bytes, svg_decoder);
}

int run_image_decoder(int argc, char** argv) {
  // Killed when the thread that started it ends, which the program's end does too: a decoder
  // nobody waits for has no reason to go on. A parent gone before that was set is seen below.
  const std::string_view flag = argc == 2 ? argv[1] : "";
  const auto parent =
      flag.starts_with("--parent=") ? whole_number(flag.substr(9)) : std::optional<int64_t>();
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || !parent || ::getppid() != *parent) {
    // Named as it was started: the program chooses the decoder's file name.
    const std::string name =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "image-decoder";
    fmt::print(stderr, "usage: {} --parent=PID < image\n", name);
    return 2;
  }
  // Behind the window and the page on a busy machine: a launch's first paint comes before the
  // images its page asks for as it loads.
  ::setpriority(PRIO_PROCESS, 0, 10);
  const auto write_out = [](std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
  };
  auto bytes = base::read_file("/proc/self/fd/0", kMaxEncodedImageBytes);
  if (!bytes) {
    const std::string text = fmt::format("the image could not be read: {}", bytes.error());
    return write_out(text) ? kDecoderRefused : 2;
  }
  auto image = decode_in_this_process(*bytes);
  if (!image) return write_out(image.error()) ? kDecoderRefused : 2;
  const std::string header = fmt::format("{} {}\n", (*image)->width(), (*image)->height());
  return write_out(header) && write_out((*image)->rgba()) ? 0 : 2;
}

Result<std::string> bytes_from_json(const nlohmann::json& value, uint64_t limit) {
  if (value.is_array()) {
    if (value.size() > limit) return fail(fmt::format("more than {} bytes", limit));
    std::string bytes;
    bytes.reserve(value.size());
    for (const auto& b : value) {
      if (!b.is_number_integer() || b.get<int64_t>() < 0 || b.get<int64_t>() > 255) {
        return fail("expected numbers from 0 to 255");
      }
      bytes.push_back(static_cast<char>(b.get<int>()));
    }
    return bytes;
  }
  if (!value.is_string()) return fail("expected an array of bytes or a base64 string");
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() / 4 * 3 > limit) return fail(fmt::format("more than {} bytes", limit));
  // GLib's decoder skips what is not base64; a typo must not silently become other bytes.
  const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  bool valid = text.size() % 4 == 0;
  for (size_t i = 0; valid && i < text.size() - padding; ++i) {
    const char c = text[i];
    valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '+' || c == '/';
  }
  if (!valid) return fail("expected an array of bytes or a base64 string");
  if (text.empty()) return std::string();
  gsize size = 0;
  base::GCharPtr decoded(reinterpret_cast<gchar*>(g_base64_decode(text.c_str(), &size)));
  return std::string(decoded.get(), size);
}

std::string to_base64(std::string_view bytes) {
  base::GCharPtr encoded(
      g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return encoded.get();
}

}  // namespace vemo::host::builtins
