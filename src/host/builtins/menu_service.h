#pragma once
// The "menu" service: menus the page builds from items, submenus and ready-made entries, kept as
// resources of the calling window, shown as a context menu or as the menu bar. Clicks reach the
// page as the event kMenuEvent (and through an item's handler channel).
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "host/app.h"

namespace vemo::host::builtins {

[[nodiscard]] Status register_menu_service(Builder& builder);

// Gives page-built menus the first look at every chosen item; the rest goes on to `next`.
MenuEventHandler route_page_menus(MenuEventHandler next);

// The page lets go of the menu resource `rid` of `window`, which goes with what only it held
// (MenuStore::close); false when the window has none by that id.
bool close_menu_resource(App& app, std::string_view window, uint64_t rid);

}  // namespace vemo::host::builtins
