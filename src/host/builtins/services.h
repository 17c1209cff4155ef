#pragma once
// The command tables of the built-in services, each in the file of its service.
#include <span>

#include "host/command_def.h"

namespace vemo::host::builtins {

std::span<const CommandDef> app_commands();
std::span<const CommandDef> image_commands();
std::span<const CommandDef> path_commands();
std::span<const CommandDef> resources_commands();
std::span<const CommandDef> webview_commands();
std::span<const CommandDef> window_commands();

}  // namespace vemo::host::builtins
