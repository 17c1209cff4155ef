#include "shell/window_appkit.h"

#include <string>

#include "base/thread_name.h"
#include "host/app.h"

namespace vemo::shell::window_appkit {
namespace native = host::native;
namespace {

constexpr double kHalfHeightFactor = -0.5;
constexpr int kTitleHidden = 1;

// Runs `work` with the native window of the window labelled `label`, on the main thread.
void with_native_window(host::Window& window, std::function<void(native::NativeWindow*)> work) {
  host::App& app = window.app();
  app.handle().run_on_main_thread([label = window.label(), work = std::move(work)](host::App& app) {
    auto current = app.window(label);
    if (!current) return;
    auto handle = current->native_window();
    if (!handle) return;
    work(*handle);
  });
}

}  // namespace

std::unique_ptr<native::NativeWindow> platform_measuring_window(
    const native::MeasuringWindowSpec&) {
  return nullptr;
}

std::optional<double> InsetCache::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

double InsetCache::store(double value) {
  std::lock_guard lock(mutex_);
  if (!value_) value_ = value;
  return *value_;
}

double traffic_light_y(InsetCache& cache, const MeasuringWindowFactory& make_window) {
  if (auto cached = cache.get()) return *cached;
  if (!base::is_main_thread()) return kTrafficLightBaseY;
  std::unique_ptr<native::NativeWindow> window = make_window(native::MeasuringWindowSpec{});
  if (!window) return kTrafficLightBaseY;
  window->set_released_when_closed(false);
  window->set_titlebar_appears_transparent(true);
  window->set_title_visibility(kTitleHidden);
  window->layout_if_needed();
  native::View* close = window->standard_window_button(native::kCloseButton);
  native::View* titlebar = close ? close->superview() : nullptr;
  if (!close || !titlebar) return kTrafficLightBaseY;
  const native::Rect frame = close->frame();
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

void inset_traffic_lights(native::NativeWindow* window, double inset_y) {
  if (!window) return;
  window->layout_if_needed();
  native::View* buttons[] = {window->standard_window_button(native::kCloseButton),
                             window->standard_window_button(native::kMiniaturizeButton),
                             window->standard_window_button(native::kZoomButton)};
  for (native::View* button : buttons) {
    if (!button) return;
  }
  native::View* titlebar = buttons[0]->superview();
  native::View* container = titlebar ? titlebar->superview() : nullptr;
  if (!container) return;

  const native::Rect close = buttons[0]->frame();
  const double min_x = buttons[1]->frame().x;
  const double window_height = window->frame().height;
  const native::Rect old_container = container->frame();
  const double height = close.height + inset_y;
  container->set_frame({old_container.x, window_height - height, old_container.width, height});

  // Keep the distance AppKit put between the buttons.
  const double spacing = min_x - close.x;
  for (int i = 0; i < 3; ++i) {
    buttons[i]->set_frame_origin(kTrafficLightX + i * spacing, buttons[i]->frame().y);
  }
}

void inset_traffic_lights(native::NativeWindow* window) {
  if (!window) return;
  inset_traffic_lights(window, traffic_light_y());
}

void set_title_keeping_traffic_lights(native::NativeWindow* window, std::string_view title) {
  if (!window) return;
  window->set_title(title);
  inset_traffic_lights(window);
}

void refresh_traffic_lights(host::Window& window) {
  with_native_window(window, [](native::NativeWindow* handle) { inset_traffic_lights(handle); });
}

void set_window_alpha(host::Window& window, double alpha) {
  with_native_window(window, [alpha](native::NativeWindow* handle) {
    if (handle) handle->set_alpha_value(alpha);
  });
}

}  // namespace vemo::shell::window_appkit
