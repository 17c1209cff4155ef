/*
 * Finds a process's visible windows and drives them by running the xdotool and xprop command-line
 * tools through command_output, then reading their printed text. Window ids stay the decimal
 * strings xdotool prints and are handed back to the tools unchanged. press_keys_in needs a visible
 * window: it looks one up, focuses it, then sends keys.
 */
#include "support/x_windows.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/app_process.h"

namespace vemo::test {

std::vector<std::string> visible_windows_of(pid_t pid) {
  std::istringstream ids(
      command_output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
  std::vector<std::string> found;
  for (std::string id; ids >> id;) found.push_back(id);
  return found;
}

std::string visible_window_of(pid_t pid) {
  const auto windows = visible_windows_of(pid);
  return windows.empty() ? "" : windows.front();
}

std::vector<std::pair<int, int>> window_icon_sizes(const std::string& window) {
  // xprop draws each icon under a line "Icon (W x H):"; -len lifts its limit on what it reads,
  // which would cut the list short.
  const std::string text =
      command_output("xprop -len 100000000 -id " + window + " _NET_WM_ICON 2>/dev/null");
  std::vector<std::pair<int, int>> sizes;
  // ++at steps past each match so find moves on to the next header; a header that sscanf cannot
  // read adds no size.
  for (size_t at = 0; (at = text.find("Icon (", at)) != std::string::npos; ++at) {
    int width = 0, height = 0;
    if (std::sscanf(text.c_str() + at, "Icon (%d x %d)", &width, &height) == 2) {
      sizes.emplace_back(width, height);
    }
  }
  return sizes;
}

bool press_keys_in(pid_t pid, const std::string& keys) {
  const std::string window = visible_window_of(pid);
  if (window.empty()) return false;
  command_output("xdotool windowfocus --sync " + window + " 2>/dev/null");
  const std::string command = "xdotool key --delay 80 " + keys;
  // The key presses go through std::system so that its exit status gives the result; the output of
  // the focus step is ignored.
  return std::system(command.c_str()) == 0;
}

}  // namespace vemo::test
