#include "host/gtk/gtk_workarounds.h"

#include <algorithm>
#include <deque>
#include <memory>

#include "base/glib_ptr.h"

namespace vemo::host::gtk::workaround {
namespace {

// The key presses handed to the page that may still come back, oldest first. WebKit sends back a
// copy of the event itself, so its time, key, code and state tell it apart.
struct KeyAtThePage {
  guint32 time;
  guint keyval;
  guint16 keycode;
  guint state;
  bool operator==(const KeyAtThePage&) const = default;
};
struct KeysAtThePage {
  static constexpr size_t kMost = 64;  // the page keeps most keys; those never come back
  std::deque<KeyAtThePage> keys;
};

gboolean on_key_press(GtkWindow* window, GdkEventKey* event, KeysAtThePage* pending) {
  GtkWidget* focus = gtk_window_get_focus(window);
  // Anything but the page keeps GTK's order.
  if (!focus || !WEBKIT_IS_WEB_VIEW(focus)) return FALSE;
  const KeyAtThePage key{event->time, event->keyval, event->hardware_keycode, event->state};
  if (auto it = std::find(pending->keys.begin(), pending->keys.end(), key);
      it != pending->keys.end()) {
    // The page left it. GTK's own order from here: the menu bar's key (F10), the accelerators,
    // and then the view, which now passes the key on instead of sending it to the page again.
    pending->keys.erase(it);
    return FALSE;
  }
  if (!gtk_window_propagate_key_event(window, event)) return FALSE;
  pending->keys.push_back(key);
  if (pending->keys.size() > KeysAtThePage::kMost) pending->keys.pop_front();
  return TRUE;
}

}  // namespace

void give_keys_to_focus_first(GtkWindow* window) {
  g_signal_connect_data(
      window, "key-press-event", G_CALLBACK(on_key_press), new KeysAtThePage,
      [](gpointer data, GClosure*) { delete static_cast<KeysAtThePage*>(data); },
      G_CONNECT_DEFAULT);
}

void refresh_menubars() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  gboolean shown_by_shell = FALSE;
  g_object_get(settings, "gtk-shell-shows-menubar", &shown_by_shell, nullptr);
  g_object_set(settings, "gtk-shell-shows-menubar", !shown_by_shell, nullptr);
  g_object_set(settings, "gtk-shell-shows-menubar", shown_by_shell, nullptr);
}

void paint_menubar_opaque(GtkWindow* window) {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        css, "window.vemo-opaque-menubar menubar { background-color: @theme_bg_color; }", -1,
        nullptr);
    return css;
  }();
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  // Adding the same provider again is a no-op.
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)),
                              kOpaqueMenubarClass);
}

}  // namespace vemo::host::gtk::workaround
