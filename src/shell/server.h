#pragma once
// Shared state the page's commands and the server supervision reach through the application.
#include <mutex>
#include <string>

namespace vemo::shell::server {

// The per-launch API token; immutable once registered, never written to disk.
struct DesktopApiToken {
  const std::string token;
};

// Whether closing the main window quits the application (false: it only hides the window).
class CloseQuits {
 public:
  bool get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(bool value) {
    std::lock_guard lock(mutex_);
    value_ = value;
  }

 private:
  mutable std::mutex mutex_;
  bool value_ = false;
};

}  // namespace vemo::shell::server
