#pragma once
// Where GTK 3 or WebKitGTK does not offer what the host needs, the way round it lives here, each
// with the behaviour or the upstream report it works around, so that each can go once the library
// offers the real thing.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vemo::host::gtk::workaround {

// --- Keys for the page first ---
// GtkWindow's own key handler tries mnemonics and accelerators before the focus widget
// (gtk_window_key_press_event: activate_key, then propagate_key_event), so a menu accelerator
// takes Ctrl+C from the page. WebKitWebView takes every key press to the web process and, when
// the page leaves it, sends the same event through gtk_main_do_event again, marked to pass the
// view. This hands each key to the view first, as GTK browsers do, and lets the event that comes
// back take GTK's usual way (the menu bar's F10, the accelerators), which the page has declined.
void give_keys_to_focus_first(GtkWindow* window);

// --- A menu bar for windows already on screen ---
// A GtkApplicationWindow takes the application's menu bar when it is realized and afterwards only
// when the desktop's "shell shows the menu bar" setting changes (GTK 3 watches
// gtk-shell-shows-menubar, not the application's menubar property). Flipping the setting there
// and back makes realized windows show the new bar.
void refresh_menubars();

// --- An opaque menu bar over a see-through window ---
// A window that lets the desktop show through its webview draws no background of its own
// (app-paintable), and the theme's menu bar draws none either: it relies on the window's. The
// bar gets the theme's window background so that only the webview is see-through.
inline constexpr const char* kOpaqueMenubarClass = "vemo-opaque-menubar";
void paint_menubar_opaque(GtkWindow* window);

}  // namespace vemo::host::gtk::workaround
