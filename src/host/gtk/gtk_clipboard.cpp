#include "host/gtk/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "host/gtk/input_seat.h"

namespace vemo::host::gtk {
namespace {

using OnDone = std::function<void(Result<std::string>)>;

Result<GtkClipboard*> system_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no clipboard: the program has no display");
  // On Wayland the clipboard belongs to the seat, and GDK takes it from the seat unchecked.
  VEMO_TRY(input_seat(display));
  return gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

// What travels with a clipboard request to its callback: the answer's receiver, and the
// application's handle, through which it is answered only while the application lives.
struct Pending {
  AppHandle app;
  OnDone on_done;
};

void answer(const Pending& pending, Result<std::string> reply) {
  pending.app.run_on_main_thread(
      [on_done = pending.on_done, reply = std::move(reply)](App&) { on_done(reply); });
}

void on_image_bytes(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  const gint length = gtk_selection_data_get_length(selection);
  std::string bytes;
  if (length > 0) {
    if (auto fits = check_clipboard_image_length(static_cast<uint64_t>(length)); !fits) {
      return answer(*pending, fail(fits.error()));
    }
    bytes.assign(reinterpret_cast<const char*>(gtk_selection_data_get_data(selection)),
                 static_cast<size_t>(length));
  }
  answer(*pending, std::move(bytes));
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

}  // namespace

void GtkSystemClipboard::read_text(OnDone on_done) {
  auto clipboard = system_clipboard();
  if (!clipboard) return on_done(fail(clipboard.error()));
  gtk_clipboard_request_text(
      *clipboard,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        if (text) {
          answer(*pending, std::string(text));
        } else {
          answer(*pending, fail("the clipboard holds no text"));
        }
      },
      new Pending{app_.handle(), std::move(on_done)});
}

Status GtkSystemClipboard::write_text(std::string_view text) {
  GtkClipboard* clipboard = VEMO_TRY(system_clipboard());
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // A clipboard manager, where the desktop has one, keeps the text after the program ends.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return {};
}

void GtkSystemClipboard::read_image(OnDone on_done) {
  auto clipboard = system_clipboard();
  if (!clipboard) return on_done(fail(clipboard.error()));
  // The forms on offer first, and then the bytes of one whose decoder reads the image's size
  // before its pixels: GTK's own image request decodes whatever the owner sends, of any size.
  gtk_clipboard_request_targets(*clipboard, on_targets,
                                new Pending{app_.handle(), std::move(on_done)});
}

}  // namespace vemo::host::gtk
