/*
 * Reports monitors and the pointer position in physical pixels by multiplying GDK's logical
 * coordinates by each monitor's integer scale factor. Both the full monitor list and the
 * primary-monitor lookup build their results through to_monitor.
 */
#include "host/gtk/gtk_screen.h"

#include "host/gtk/input_seat.h"

namespace vemo::host::gtk {

// Every rectangle is scaled by the same factor: a 1920x1080 logical monitor at scale 2 reports
// size 3840x2160 and scale_factor 2.0, and a null model becomes an empty name.
Monitor to_monitor(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  // On X11 the model is the RandR output's name.
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{.name = model ? model : "",
                 .position = {area.x * scale, area.y * scale},
                 .size = {area.width * scale, area.height * scale},
                 .scale_factor = static_cast<double>(scale),
                 .work_area_position = {work.x * scale, work.y * scale},
                 .work_area_size = {work.width * scale, work.height * scale}};
}

std::vector<Monitor> screen_monitors() {
  std::vector<Monitor> monitors;
  GdkDisplay* display = gdk_display_get_default();
  // Without a default display the list is empty rather than an error.
  if (!display) return monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
      monitors.push_back(to_monitor(monitor));
    }
  }
  return monitors;
}

std::optional<Monitor> screen_primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  // X11 without a primary output set (Xvfb, many single-screen setups) has none: the first
  // monitor is the one the desktop starts on.
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Falls back to index 0 only when the display has at least one monitor; otherwise the result is
  // nullopt.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (!monitor) return std::nullopt;
  return to_monitor(monitor);
}

Result<PhysicalPosition> screen_cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = VEMO_TRY(seat_pointer(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  // The pointer is scaled by the monitor under it, or by 1 when no monitor contains the point:
  // (100, 50) on a scale-2 monitor reports (200, 100).
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PhysicalPosition{x * scale, y * scale};
}

}  // namespace vemo::host::gtk
