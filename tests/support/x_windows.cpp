#include "support/x_windows.h"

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

bool press_keys_in(pid_t pid, const std::string& keys) {
  const std::string window = visible_window_of(pid);
  if (window.empty()) return false;
  command_output("xdotool windowfocus --sync " + window + " 2>/dev/null");
  const std::string command = "xdotool key --delay 80 " + keys;
  return std::system(command.c_str()) == 0;
}

}  // namespace vemo::test
