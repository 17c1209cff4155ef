#pragma once
// The application's icon: one theme name for the window, the About dialog and notifications.
#include <filesystem>
#include <string>

namespace vemo::host::gtk {

// `<prefix>/share/icons` of the prefix the executable lives in (`<prefix>/bin/<exe>`).
std::filesystem::path icon_folder_next_to(const std::filesystem::path& executable);

// Lets the icon theme find `icon_name` beside the running executable as well as in the system's
// folders, and makes it every window's default icon.
void use_app_icon(const std::string& icon_name);

}  // namespace vemo::host::gtk
