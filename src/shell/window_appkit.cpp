/*
 * Places the main window's standard buttons: measures the inset once from a throwaway measuring
 * window, caches the first result, and moves the buttons and their title-bar container to it. The
 * platform functions here make no window, so measuring falls back to 24 uncached and the placement
 * returns without change. The wrappers run their native work on the main thread, finding the
 * window again by its label.
 */
#include "shell/window_appkit.h"

#include <string>

#include "base/thread_name.h"
#include "host/app.h"

namespace vemo::shell::window_appkit {
namespace {

constexpr double kHalfHeightFactor = -0.5;
constexpr int kTitleHidden = 1;

// Runs `work` with the window labelled like `window`, on the main thread, if it still exists.
void with_window(host::Window& window, std::function<void(host::Window&)> work) {
  host::App& app = window.app();
  // The label, not the window, is captured, so a window closed before the task runs is skipped.
  app.handle().run_on_main_thread([label = window.label(), work = std::move(work)](host::App& app) {
    if (auto current = app.window(label)) work(*current);
  });
}

}  // namespace

std::unique_ptr<appkit::NativeWindow> platform_measuring_window(
    const appkit::MeasuringWindowSpec&) {
  return nullptr;
}

appkit::NativeWindow* platform_native_window(host::Window&) {
  return nullptr;
}

std::optional<double> InsetCache::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

double InsetCache::store(double value) {
  std::lock_guard lock(mutex_);
  // The first stored value wins, so concurrent measurements all report the same inset.
  if (!value_) value_ = value;
  return *value_;
}

double traffic_light_y(InsetCache& cache, const MeasuringWindowFactory& make_window) {
  if (auto cached = cache.get()) return *cached;
  // Fallbacks are not cached, so a later call on the main thread can still measure.
  if (!base::is_main_thread()) return kTrafficLightBaseY;
  std::unique_ptr<appkit::NativeWindow> window = make_window(appkit::MeasuringWindowSpec{});
  if (!window) return kTrafficLightBaseY;
  window->set_released_when_closed(false);
  window->set_titlebar_appears_transparent(true);
  window->set_title_visibility(kTitleHidden);
  window->layout_if_needed();
  appkit::View* close = window->standard_window_button(appkit::kCloseButton);
  appkit::View* titlebar = close ? close->superview() : nullptr;
  if (!close || !titlebar) return kTrafficLightBaseY;
  const appkit::Rect frame = close->frame();
  double y0 = frame.y;
  const double h = frame.height;
  // Bottom-up, as AppKit counts unless the view says otherwise.
  if (titlebar->is_flipped()) y0 = titlebar->bounds().height - (y0 + h);
  window.reset();
  return cache.store(kTrafficLightBaseY + y0 + kHalfHeightFactor * h);
}

double traffic_light_y() {
  static InsetCache cache;
  return traffic_light_y(cache, platform_measuring_window);
}

void inset_traffic_lights(appkit::NativeWindow* window, double inset_y) {
  if (!window) return;
  window->layout_if_needed();
  appkit::View* buttons[] = {window->standard_window_button(appkit::kCloseButton),
                             window->standard_window_button(appkit::kMiniaturizeButton),
                             window->standard_window_button(appkit::kZoomButton)};
  // Any missing button ends the call before anything moves.
  for (appkit::View* button : buttons) {
    if (!button) return;
  }
  appkit::View* titlebar = buttons[0]->superview();
  appkit::View* container = titlebar ? titlebar->superview() : nullptr;
  if (!container) return;

  const appkit::Rect close = buttons[0]->frame();
  const double min_x = buttons[1]->frame().x;
  const double window_height = window->frame().height;
  const appkit::Rect old_container = container->frame();
  // Example: a 14-high close button and an inset of 20 make the container 34 high, its origin at
  // window height minus 34, since the frame counts bottom-up.
  const double height = close.height + inset_y;
  container->set_frame({old_container.x, window_height - height, old_container.width, height});

  // Keep the distance AppKit put between the buttons.
  const double spacing = min_x - close.x;
  // Example: a spacing of 20 puts the buttons at x 14, 34 and 54, each keeping its own y.
  for (int i = 0; i < 3; ++i) {
    buttons[i]->set_frame_origin(kTrafficLightX + i * spacing, buttons[i]->frame().y);
  }
}

void inset_traffic_lights(appkit::NativeWindow* window) {
  if (!window) return;
  inset_traffic_lights(window, traffic_light_y());
}

void set_title_keeping_traffic_lights(host::Window& window, appkit::NativeWindow* chrome,
                                      std::string_view title) {
  (void)window.set_title(title);
  inset_traffic_lights(chrome);
}

void set_title_keeping_traffic_lights(host::Window& window, std::string_view title) {
  set_title_keeping_traffic_lights(window, platform_native_window(window), title);
}

void refresh_traffic_lights(host::Window& window) {
  with_window(window,
              [](host::Window& current) { inset_traffic_lights(platform_native_window(current)); });
}

void set_window_alpha(host::Window& window, double alpha) {
  with_window(window, [alpha](host::Window& current) { (void)current.set_alpha(alpha); });
}

}  // namespace vemo::shell::window_appkit
