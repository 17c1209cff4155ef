#include "host/gtk/app_icon.h"

#include <gtk/gtk.h>

#include <array>
#include <system_error>

#include "base/glib_ptr.h"

namespace vemo::host::gtk {

namespace fs = std::filesystem;

namespace {

// The sizes a window's icon comes in, so that a task bar, a dock or a window switcher takes the
// one it draws at instead of scaling up a small one.
constexpr std::array<int, 8> kWindowIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

// The icon at each of those sizes the installation has a picture for (none is made by scaling);
// the caller owns the list and its pictures.
GList* installed_window_icons(GtkIconTheme* theme, const std::string& name) {
  GList* icons = nullptr;
  for (const int size : kWindowIconSizes) {
    base::GObjectPtr<GtkIconInfo> info(
        gtk_icon_theme_lookup_icon(theme, name.c_str(), size, GTK_ICON_LOOKUP_NO_SVG));
    if (!info || gtk_icon_info_get_base_size(info.get()) != size) continue;
    if (GdkPixbuf* picture = gtk_icon_info_load_icon(info.get(), nullptr)) {
      icons = g_list_append(icons, picture);
    }
  }
  return icons;
}

}  // namespace

fs::path icon_folder_next_to(const fs::path& executable) {
  return (executable.parent_path() / ".." / "share" / "icons").lexically_normal();
}

void use_app_icon(const std::string& icon_name) {
  std::error_code ec;
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  // An installed copy's folder is usually the system's own; a bundle or an unpacked package
  // brings its icons along, and only its own folder holds them.
  if (!ec) {
    const fs::path folder = icon_folder_next_to(executable);
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gchar** paths = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &paths, &count);
    bool known = false;
    for (gint i = 0; i < count && !known; ++i) {
      known = fs::path(paths[i]).lexically_normal() == folder;
    }
    g_strfreev(paths);
    if (!known && fs::is_directory(folder, ec)) {
      // First, so the copy that runs shows its own icon rather than another installation's.
      gtk_icon_theme_prepend_search_path(theme, folder.c_str());
    }
  }
  gtk_window_set_default_icon_name(icon_name.c_str());
  // Given as pictures: from the name alone GTK gives a window its icon at 32 pixels only (and at
  // 64 for a doubled scale), which a dock showing it at 128 blows up.
  if (GList* icons = installed_window_icons(gtk_icon_theme_get_default(), icon_name)) {
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  }
}

}  // namespace vemo::host::gtk
