#pragma once
// The "process" service: restarting the program. A restart runs the normal exit sequence (the
// run-event handler logs "exit" and stops the server); once the application is gone, the program
// is started again, as a new process, with the arguments and environment it was started with.
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "host/app.h"
#include "services/own_executable.h"

namespace vemo::services {

inline constexpr std::string_view kProcessService = "process";

// Registers the service with the application being built. Fails when the program's own
// executable cannot be resolved: a restart would have nothing to start.
[[nodiscard]] Status register_process(host::Builder& builder);

// What a restart starts: the executable resolved when the service was registered (an update may
// replace the file meanwhile), the launch line, and the application id whose single-instance name
// must be free before the new process looks for it.
struct RestartPlan {
  std::filesystem::path executable;
  LaunchLine launch;
  std::string application_id;
};

// The restart the page asked for, taken out (nothing when none was asked for).
std::optional<RestartPlan> take_restart_request();

// Waits until no process owns the application's name on the session bus (a few seconds at most),
// then starts the program; returns the new process's id. Call it once the application is
// destroyed.
[[nodiscard]] Result<pid_t> start_again(const RestartPlan& plan);

// After the application has been destroyed: starts the program again if the page asked for it,
// unless a quit signal came meanwhile (the desktop asked the program to end, not to go on).
void restart_if_requested();

}  // namespace vemo::services
