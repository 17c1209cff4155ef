#pragma once
#include "app/command_table.h"

namespace vemo::app {

// "get_desktop_api_token": the per-launch API token registered as shared state.
CommandResult get_desktop_api_token(const CommandCall& call);

}  // namespace vemo::app
