#pragma once
// Handing files, folders and links over to the desktop: the default application through
// xdg-open, the file manager over D-Bus, a chosen application through its .desktop file.
#include <string>

#include "base/result.h"
#include "base/url.h"

namespace vemo::shell::desktop_open {

// Opens `path` with its default application (xdg-open); does not wait. The opener gets the
// path's resolved absolute form (see local_path::resolve_existing), never the text as sent.
// Fails with "Path does not exist: {}" or with the start failure.
[[nodiscard]] Status open_path_macos(const std::string& path);

// Opens an http, https or mailto URL (its normalised form) with xdg-open; does nothing for any
// other scheme and drops every failure. Any thread.
void open_url_macos(const url::Url& url);

// Shows `path` selected in the file manager (org.freedesktop.FileManager1.ShowItems); when no
// file manager answers, opens the folder that holds it. Does not wait.
[[nodiscard]] Status reveal_path(const std::string& path);

// Opens the absolute `path` with `app`, which must be the .desktop file of one of the
// applications the application list gives for that file; blocks until it is launched, so it
// belongs on the worker pool.
[[nodiscard]] Status open_path_with_app_macos(const std::string& path, const std::string& app);

}  // namespace vemo::shell::desktop_open
