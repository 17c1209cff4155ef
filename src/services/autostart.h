#pragma once
// The "autostart" service: the login item: an XDG autostart entry that starts the program with "--autostart".
#include "base/result.h"
#include "host/app.h"

namespace vemo::services {

inline constexpr std::string_view kAutostartService = "autostart";

// Registers the service with the application being built.
Status register_autostart(host::Builder& builder);

}  // namespace vemo::services
