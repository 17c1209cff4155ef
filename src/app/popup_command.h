#pragma once
// The command "show_popup_menu": its argument checks and the call into the popup module.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/command_table.h"

namespace vemo::app {

// Argument checks for the table: the reason the value is malformed, or nothing.
std::optional<std::string> check_popup_items(const nlohmann::json& items);
std::optional<std::string> check_popup_at(const nlohmann::json& at);

// A task command: blocks its worker until the menu has closed and the choice has arrived.
CommandResult show_popup_menu_command(const CommandCall& call);

}  // namespace vemo::app
