#pragma once
// The "window-state" service: each window reopens where it was at the last exit.
//
// When a window is created, its entry in "<data folder>/.window-state.json" (read once, on the
// first window) gives its position, size and maximized state; the position only when the saved
// rectangle still overlaps a connected monitor. The service then follows the window's moves and
// resizes and writes every window's entry at exit, atomically. It never shows, hides or focuses a
// window: when the window appears is someone else's decision. A missing, unreadable or malformed
// file restores nothing, and the next exit replaces it with a good one. The page is granted none
// of its commands.
#include "base/result.h"
#include "host/app.h"

namespace vemo::services {

inline constexpr std::string_view kWindowStateService = "window-state";

// Registers the service with the application being built.
[[nodiscard]] Status register_window_state(host::Builder& builder);

}  // namespace vemo::services
