#pragma once
// The main window's link opener. The page's commands for the window, its theme, close behaviour,
// quitting and the cache are entries of the command table that call their module directly.
#include <string>

namespace vemo::app {

// The main window's link opener: http, https and mailto to the desktop, anything else dropped.
void open_url_outside(const std::string& url);

}  // namespace vemo::app
