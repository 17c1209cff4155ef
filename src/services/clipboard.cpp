#include "services/clipboard.h"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "host/command_def.h"
#include "host/gtk/input_seat.h"
#include "services/clipboard_image.h"

namespace vemo::services {
namespace {

using host::CommandCall;
using host::CommandDef;
using host::CommandResult;
using host::Responder;
using host::RunsOn;

Result<GtkClipboard*> system_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no clipboard: the program has no display");
  // On Wayland the clipboard belongs to the seat, and GDK takes it from the seat unchecked.
  VEMO_TRY(host::gtk::input_seat(display));
  return gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

// What travels with a clipboard request to its callback: the reply, and the application's
// handle, through which the reply is sent only while the application lives.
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
  auto clipboard = system_clipboard();
  if (!clipboard) return responder.reject(clipboard.error());
  // Asked without waiting: the clipboard's owner may be another program, or this one.
  gtk_clipboard_request_text(
      *clipboard,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        if (text) {
          answer(*pending, nlohmann::json(text));
        } else {
          answer(*pending, fail("the clipboard holds no text"));
        }
      },
      new Pending{call.app().handle(), responder});
}

CommandResult write_text(const CommandCall& call) {
  auto clipboard = VEMO_TRY(system_clipboard());
  const std::string& text = call.string("text");
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // A clipboard manager, where the desktop has one, keeps the text after the program ends.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return nullptr;
}

// The owner's encoded image arrived (on the main thread): decoded on the worker pool, where a
// large image holds up no window.
void on_image_bytes(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  const gint length = gtk_selection_data_get_length(selection);
  std::string bytes;
  if (length > 0) {
    if (auto fits = check_encoded_length(static_cast<uint64_t>(length)); !fits) {
      return answer(*pending, fail(fits.error()));
    }
    bytes.assign(reinterpret_cast<const char*>(gtk_selection_data_get_data(selection)),
                 static_cast<size_t>(length));
  }
  pending->app.run_on_main_thread(
      [pending = *pending, bytes = std::move(bytes)](host::App& app) mutable {
        app.spawn_blocking([pending = std::move(pending), bytes = std::move(bytes)] {
          answer(pending, clipboard_image_reply(bytes));
        });
      });
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::vector<std::string> offered;
  for (gint i = 0; i < count; ++i) {
    base::GCharPtr name(gdk_atom_name(atoms[i]));
    if (name) offered.emplace_back(name.get());
  }
  const auto target = preferred_image_target(offered);
  if (!target) return answer(*pending, fail("the clipboard holds no image"));
  gtk_clipboard_request_contents(clipboard, gdk_atom_intern(std::string(*target).c_str(), FALSE),
                                 on_image_bytes, pending.release());
}

void read_image(const CommandCall& call, const Responder& responder) {
  auto clipboard = system_clipboard();
  if (!clipboard) return responder.reject(clipboard.error());
  // The forms on offer first, and then the bytes of one whose decoder reads the image's size
  // before its pixels: GTK's own image request decodes whatever the owner sends, of any size.
  gtk_clipboard_request_targets(*clipboard, on_targets,
                                new Pending{call.app().handle(), responder});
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
