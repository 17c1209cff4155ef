#pragma once
#include "app/run.h"

namespace vemo::app {

// The setup step: runs once on the main thread when the event loop starts.
[[nodiscard]] Status setup(host::App& app, const LaunchValues& values);

// The run-event handler: logs the exit and stops the server; shows the window on a reopen.
void handle_run_event(host::App& app, host::RunEvent& event);

}  // namespace vemo::app
