#pragma once
// The command tables of the built-in services, each in the file of its service.
#include <span>

#include "host/command_spec.h"

namespace vemo::host::builtins {

std::span<const CommandSpec> app_commands();
std::span<const CommandSpec> image_commands();
std::span<const CommandSpec> path_commands();
std::span<const CommandSpec> resources_commands();
std::span<const CommandSpec> webview_commands();
std::span<const CommandSpec> window_commands();

}  // namespace vemo::host::builtins
