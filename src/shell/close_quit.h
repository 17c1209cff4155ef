#pragma once
// Closing the main window only hides it, and the server keeps running, unless the page has asked
// that closing quits. The page can also quit the application itself.
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "host/types.h"

namespace vemo::host {
class App;
class Window;
}  // namespace vemo::host

namespace vemo::shell {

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

// The window-event handler: a close request of the main window hides it or quits.
void handle_window_event(host::Window& window, host::WindowEvent& event);

// Stops the background server, then asks the application to exit with code 0.
void quit_application(host::App& app);

// The page's commands.
[[nodiscard]] Result<nlohmann::json> set_close_quits(host::App& app, bool quit);
[[nodiscard]] Result<nlohmann::json> quit_app(host::App& app);

}  // namespace vemo::shell
