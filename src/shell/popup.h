#pragma once
// Popup menus described by the page.
#include <mutex>
#include <optional>
#include <string>

namespace vemo::shell::popup {

// The hand-over slot between the menu-event handler and a waiting popup request.
class PopupMenuSelection {
 public:
  std::mutex mutex;
};

}  // namespace vemo::shell::popup
