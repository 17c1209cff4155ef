#pragma once
// The per-launch values: the API token, the instance identifier and the login-launch flag.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vemo::app {

inline constexpr std::string_view kAutostartArgument = "--autostart";
inline constexpr std::string_view kTokenVariable = "VEMO_DESKTOP_API_TOKEN";

// The token the environment supplies: its value when it is valid UTF-8 and at least 32 bytes
// long once Unicode white space is trimmed from both ends; nothing otherwise.
std::optional<std::string> token_from_environment(std::optional<std::string_view> value);

// The environment's token, else 64 random lowercase hexadecimal characters.
[[nodiscard]] Result<std::string> make_api_token(std::optional<std::string_view> environment_value);

// True when one of the arguments, the program path included, is exactly "--autostart".
bool launched_by_autostart(std::span<const std::string> arguments);

}  // namespace vemo::app
