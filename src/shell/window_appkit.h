#pragma once
// The window buttons of the main window: moved to a fixed place of our own because the page is
// drawn under a transparent title bar. Also the title and alpha wrappers that keep that place.
// All native work happens on the main thread.
//
// The names are AppKit's ("traffic lights" are its close, minimize and zoom buttons), and the
// placement runs against its model (shell/appkit_model.h), so the macOS behaviour stays checkable.
// On Linux a GTK window has no such buttons (the window manager draws its frame): there is no
// model window, the placement changes nothing, and what remains real is the title and the
// window's opacity, set through host::Window.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "shell/appkit_model.h"

namespace vemo::host {
class Window;
}

namespace vemo::shell::window_appkit {

inline constexpr double kTrafficLightX = 14.0;
inline constexpr double kTrafficLightBaseY = 24.0;

// Hands out a fresh measuring window, or nullptr when the platform cannot make one.
using MeasuringWindowFactory =
    std::function<std::unique_ptr<appkit::NativeWindow>(const appkit::MeasuringWindowSpec&)>;

// The platform's measuring windows. Linux windows carry no standard buttons, so none is made.
std::unique_ptr<appkit::NativeWindow> platform_measuring_window(
    const appkit::MeasuringWindowSpec& spec);

// The AppKit window below a host window, owned by it; main thread only. Linux windows carry no
// standard buttons, so there is none.
appkit::NativeWindow* platform_native_window(host::Window& window);

// A once-only cell for the measured inset; the first stored value wins.
class InsetCache {
 public:
  std::optional<double> get() const;
  double store(double value);  // returns the value that is cached afterwards

 private:
  mutable std::mutex mutex_;
  std::optional<double> value_;
};

// The vertical inset handed to the webview for the buttons: 24 plus the measured offset of a
// title-bar close button, minus half its height. Measures once, on the main thread only; 24 when
// it cannot measure (off the main thread, no window, no button), without caching.
double traffic_light_y(InsetCache& cache, const MeasuringWindowFactory& make_window);
double traffic_light_y();  // the process-wide cache and the platform's windows

// Puts the buttons at x = 14, 14 + spacing, 14 + 2 * spacing and makes their title-bar container
// reach `inset_y` below the button tops. Leaves everything as it was when a button or a
// superview is missing, or there is no window (as on Linux).
void inset_traffic_lights(appkit::NativeWindow* window, double inset_y);
void inset_traffic_lights(appkit::NativeWindow* window);

// Main thread only. Sets the window's title, then puts the buttons of `chrome` (its AppKit
// window) back where they belong: AppKit lays them out afresh after a title change.
void set_title_keeping_traffic_lights(host::Window& window, appkit::NativeWindow* chrome,
                                      std::string_view title);
// The same with the platform's AppKit window; here only the title changes.
void set_title_keeping_traffic_lights(host::Window& window, std::string_view title);

// Any thread; the native work runs on the main thread. Failures are ignored.
// Here refresh_traffic_lights changes nothing on a GTK window; set_window_alpha sets its opacity.
void refresh_traffic_lights(host::Window& window);
void set_window_alpha(host::Window& window, double alpha);

}  // namespace vemo::shell::window_appkit
