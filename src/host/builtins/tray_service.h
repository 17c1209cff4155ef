#pragma once
// The "tray" service: status-area icons the page creates, each a StatusNotifierItem on the
// session bus (host/builtins/tray_item.h), with an icon, a title, a tooltip and a page-built menu.
// Clicks reach the page as the event kTrayEvent (and through the icon's handler channel).
#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "host/app.h"

namespace vemo::host::builtins {

// {"id": <the icon's id>, "rid": <its resource id>, "type": "Click", "button": "Left" | "Middle" |
// "Right", "position": {"x", "y"}} or {..., "type": "Scroll", "delta", "orientation"}.
inline constexpr std::string_view kTrayEvent = "vemo://tray-event";

// The most status icons the program shows at once. A status area holds a handful; the cap keeps a
// page that makes icons in a loop from filling the panel and the session bus with them.
inline constexpr size_t kMaxTrayIcons = 64;

[[nodiscard]] Status register_tray_service(Builder& builder);

// Passes every window event on to `next`; a destroyed window's menus and status icons go with
// it (its icons leave the status area at once).
WindowEventHandler free_resources_of_closed_windows(WindowEventHandler next);

// Removes the status icon `rid` of `window`; false when it has none by that id.
bool close_tray_resource(App& app, std::string_view window, uint64_t rid);

}  // namespace vemo::host::builtins
