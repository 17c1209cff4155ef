#include "host/gtk/app_icon.h"

#include <gtk/gtk.h>

#include <system_error>

namespace vemo::host::gtk {

namespace fs = std::filesystem;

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
}

}  // namespace vemo::host::gtk
