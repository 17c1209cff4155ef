#include "services/clipboard.h"

#include <glib.h>

#include <fmt/format.h>

#include <string>

#include "base/glib_ptr.h"
#include "host/command_def.h"
#include "services/clipboard_image.h"

namespace vemo::services {
namespace {

using host::CommandCall;
using host::CommandDef;
using host::CommandResult;
using host::Responder;
using host::RunsOn;

// What travels with a clipboard request to its answer: the reply, and the application's handle,
// through which the reply is sent only while the application lives.
struct Pending {
  host::AppHandle app;
  Responder responder;
};

// Any thread.
void answer(const Pending& pending, Result<nlohmann::json> reply) {
  pending.app.run_on_main_thread(
      [responder = pending.responder, reply = std::move(reply)](host::App&) {
        if (reply) {
          responder.resolve(*reply);
        } else {
          responder.reject(reply.error());
        }
      });
}

void read_text(const CommandCall& call, const Responder& responder) {
  call.app().clipboard().read_text([responder](Result<std::string> text) {
    if (text) {
      responder.resolve(*text);
    } else {
      responder.reject(text.error());
    }
  });
}

CommandResult write_text(const CommandCall& call) {
  VEMO_TRY(call.app().clipboard().write_text(call.string("text")));
  return nullptr;
}

// The owner's encoded image arrives on the main thread, and is decoded on the worker pool, where
// a large image holds up no window.
void read_image(const CommandCall& call, const Responder& responder) {
  call.app().clipboard().read_image([pending = Pending{call.app().handle(), responder}](
                                        Result<std::string> bytes) mutable {
    if (!bytes) return answer(pending, fail(bytes.error()));
    pending.app.run_on_main_thread([pending, bytes = std::move(*bytes)](host::App& app) mutable {
      app.spawn_blocking([pending = std::move(pending), bytes = std::move(bytes)] {
        answer(pending, clipboard_image_reply(bytes));
      });
    });
  });
}

// clear, write_html and write_image are not granted to the page and stay unbuilt.
const CommandDef kCommands[] = {
    {"read_text", {}, RunsOn::Deferred, nullptr, read_text},
    {"write_text", {{"text"}}, RunsOn::Main, write_text},
    {"read_image", {}, RunsOn::Deferred, nullptr, read_image},
};

}  // namespace

Result<nlohmann::json> image_reply(int width, int height, int channels, int stride,
                                   std::span<const uint8_t> pixels) {
  if (width <= 0 || height <= 0) return fail("the clipboard's image is empty");
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (count > kClipboardImagePixelLimit) {
    return fail(fmt::format("the clipboard's image is too large ({}x{} pixels)", width, height));
  }
  // The last row may end right after its pixels, without the padding of the others.
  const uint64_t needed = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height - 1) +
                          static_cast<uint64_t>(width) * static_cast<uint64_t>(channels);
  if ((channels != 3 && channels != 4) || stride < width * channels || pixels.size() < needed) {
    return fail("the clipboard's image data is incomplete");
  }
  std::string rgba;
  rgba.reserve(count * 4);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < width; ++x) {
      const uint8_t* pixel = row + static_cast<size_t>(x) * static_cast<size_t>(channels);
      rgba.push_back(static_cast<char>(pixel[0]));
      rgba.push_back(static_cast<char>(pixel[1]));
      rgba.push_back(static_cast<char>(pixel[2]));
      rgba.push_back(static_cast<char>(channels == 4 ? pixel[3] : 0xff));
    }
  }
  base::GCharPtr encoded(
      g_base64_encode(reinterpret_cast<const guchar*>(rgba.data()), rgba.size()));
  return nlohmann::json{{"width", width}, {"height", height}, {"rgba", std::string(encoded.get())}};
}

Status register_clipboard(host::Builder& builder) {
  builder.service(std::string(kClipboardService), host::service_from_table(kCommands));
  return {};
}

}  // namespace vemo::services
