#pragma once
// A failed server start: the user is told why, and the application ends with exit code 1.
#include <string_view>

namespace vemo::host {
class App;
}

namespace vemo::app {

inline constexpr int kStartupFailureExitCode = 1;

// Logs "startup failed: {}", then shows the error dialog and exits with 1 once it is dismissed;
// at a login launch it exits with 1 at once, without a dialog. Returns at once.
void report_startup_failure(host::App& app, std::string_view error, bool login_launch);

}  // namespace vemo::app
