#pragma once
// The "window-state" service: remembered window geometry in .window-state.json.
#include "base/result.h"
#include "host/app.h"

namespace vemo::services {

inline constexpr std::string_view kWindowStateService = "window-state";

// Registers the service with the application being built.
[[nodiscard]] Status register_window_state(host::Builder& builder);

}  // namespace vemo::services
