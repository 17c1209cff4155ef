#pragma once
// The screen as GDK sees it, in physical pixels: GDK measures in logical pixels and each monitor
// has an integer scale factor.
#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "base/result.h"
#include "host/types.h"

namespace vemo::host::gtk {

Monitor to_monitor(GdkMonitor* monitor);
std::vector<Monitor> screen_monitors();
std::optional<Monitor> screen_primary_monitor();
[[nodiscard]] Result<PhysicalPosition> screen_cursor_position();

}  // namespace vemo::host::gtk
