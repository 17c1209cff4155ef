#pragma once
// Command "set_ui_theme": stores the page's theme for the next window build and applies it to the
// main window now.
#include <string_view>

#include "app/command_table.h"

namespace vemo::app {

inline constexpr std::string_view kThemeRefusal = R"(theme must be "light" or "dark")";

// null, the refusal above, or the store's error (the window is then left as it was).
CommandResult set_ui_theme(host::App& app, std::string_view theme);

CommandResult set_ui_theme_command(const CommandCall& call);

}  // namespace vemo::app
