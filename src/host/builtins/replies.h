#pragma once
// What the built-in services share: finding the window a command is aimed at, and the JSON forms
// of geometry and monitors.
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/command_def.h"
#include "host/types.h"

namespace vemo::host::builtins {

// The optional `label` argument every window and webview command takes.
inline const ArgDef kLabelArg{"label", ArgType::String, true};

// The window `label` names, else the calling window.
[[nodiscard]] Result<std::shared_ptr<Window>> target_window(const CommandCall& call);

nlohmann::json position_json(PhysicalPosition position);
nlohmann::json size_json(PhysicalSize size);
// {name, position, size, scaleFactor, workArea: {position, size}}; name null when unknown.
nlohmann::json monitor_json(const Monitor& monitor);
nlohmann::json monitor_json(const std::optional<Monitor>& monitor);

// A path for the page. One that is not UTF-8 is refused: the page would get U+FFFD in place of
// its bytes, a path to another file.
CommandResult path_reply(const std::string& path);

// For ArgDef::check: a path holds no NUL character (the system would cut it there).
std::optional<std::string> check_path(const nlohmann::json& value);

// For ArgDef::check: a resource id (a positive integer).
std::optional<std::string> check_rid(const nlohmann::json& value);

}  // namespace vemo::host::builtins
