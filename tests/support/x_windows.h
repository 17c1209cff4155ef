#pragma once
// A program's windows on the X display, found and driven with xdotool.
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace vemo::test {

// The visible top-level windows of process `pid` (its open menus included), as xdotool names
// them; the first of them, or "" when it shows none.
std::vector<std::string> visible_windows_of(pid_t pid);
std::string visible_window_of(pid_t pid);

// The sizes (width, height) of the icons window `window` carries in _NET_WM_ICON, in its order.
std::vector<std::pair<int, int>> window_icon_sizes(const std::string& window);

// Gives the first visible window of `pid` the keyboard (no window manager needs to run), then
// presses `keys` (xdotool key names, separated by spaces). False when either step fails.
bool press_keys_in(pid_t pid, const std::string& keys);

}  // namespace vemo::test
