#pragma once
// The application's menu bar and the handler of every menu choice.
#include <functional>
#include <string>

#include "config/app_config.h"
#include "host/app.h"

namespace vemo::app {

inline constexpr std::string_view kMenuActionEvent = "vemo-agent-menu-action";

// The menu bar: the application menu, File, Edit, Settings, View and Window.
host::Menu build_app_menu(const config::AppConfig& config);

// Builds the menu bar and installs it for the whole application. Main thread.
[[nodiscard]] Status install_menu_bar(host::App& app);

// Tells the page about a choice of one of the program's own items.
using MenuActionEmitter = std::function<Status(host::App&, const std::string& id)>;
[[nodiscard]] Status emit_menu_action(host::App& app, const std::string& id);

// The menu-event handler: popup choices go to the waiting popup request, the program's own items
// to the page; everything else is ignored.
void route_menu_event(host::App& app, const std::string& id, const MenuActionEmitter& emit);
void handle_menu_event(host::App& app, const std::string& id);

}  // namespace vemo::app
