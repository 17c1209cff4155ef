#pragma once
// The "autostart" service: the login item, an XDG autostart entry
// (${XDG_CONFIG_HOME:-~/.config}/autostart/<product name>.desktop) that starts the program's
// canonical executable with "--autostart" when the user logs in.
#include <filesystem>

#include "base/result.h"
#include "host/app.h"

namespace vemo::services {

inline constexpr std::string_view kAutostartService = "autostart";

// Registers the service with the application being built. Fails when the program's own
// executable cannot be resolved to its canonical path.
[[nodiscard]] Status register_autostart(host::Builder& builder);
// The same with the executable given, or the reason it could not be found (tests).
[[nodiscard]] Status register_autostart(host::Builder& builder,
                                        Result<std::filesystem::path> executable);

}  // namespace vemo::services
