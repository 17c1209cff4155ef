#pragma once
#include <string>

#include "app/command_table.h"

namespace vemo::app {

// The per-launch API token as shared state; immutable once registered, never written to disk.
struct DesktopApiToken {
  const std::string token;
};

// "get_desktop_api_token": the per-launch API token registered as shared state.
CommandResult get_desktop_api_token(const CommandCall& call);

}  // namespace vemo::app
