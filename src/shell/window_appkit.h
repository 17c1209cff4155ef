#pragma once
// The window buttons of the main window: moved to a fixed place of our own because the page is
// drawn under a transparent title bar. Also the title and alpha wrappers that keep that place.
// All native work happens on the main thread.
//
// The names are AppKit's ("traffic lights" are its close, minimize and zoom buttons), kept so the
// macOS behaviour stays checkable against its model. On Linux a GTK window has no such buttons
// (the window manager draws its frame): the placement finds none and changes nothing, and what
// remains real is the title and the window's opacity.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "host/native_window.h"

namespace vemo::host {
class Window;
}

namespace vemo::shell::window_appkit {

inline constexpr double kTrafficLightX = 14.0;
inline constexpr double kTrafficLightBaseY = 24.0;

// Hands out a fresh measuring window, or nullptr when the platform cannot make one.
using MeasuringWindowFactory = std::function<std::unique_ptr<host::native::NativeWindow>(
    const host::native::MeasuringWindowSpec&)>;

// The platform's measuring windows. Linux windows carry no standard buttons, so none is made.
std::unique_ptr<host::native::NativeWindow> platform_measuring_window(
    const host::native::MeasuringWindowSpec& spec);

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

// Here: nothing on a GTK window (it has no buttons); the placement runs against AppKit's model.
// Puts the buttons at x = 14, 14 + spacing, 14 + 2 * spacing and makes their title-bar container
// reach `inset_y` below the button tops. Leaves everything as it was when a button or a
// superview is missing.
void inset_traffic_lights(host::native::NativeWindow* window, double inset_y);
void inset_traffic_lights(host::native::NativeWindow* window);

// Here: sets the GTK window's title (the button placement finds no buttons).
// Sets the title, then puts the buttons back where they belong.
void set_title_keeping_traffic_lights(host::native::NativeWindow* window, std::string_view title);

// Any thread; the native work runs on the main thread. Failures are ignored.
// Here refresh_traffic_lights changes nothing on a GTK window; set_window_alpha sets its opacity.
void refresh_traffic_lights(host::Window& window);
void set_window_alpha(host::Window& window, double alpha);

}  // namespace vemo::shell::window_appkit
