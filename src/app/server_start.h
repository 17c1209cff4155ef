#pragma once
// The server part of the setup step: launch, readiness wait, the "ready" lines, registration of
// `DesktopServer` and the monitor.
#include <chrono>

#include "app/main_url.h"
#include "app/run.h"
#include "app/server_monitor.h"
#include "base/result.h"

namespace vemo::app {

// 90 seconds, or 180 at a login launch, when the whole session is starting at once.
std::chrono::seconds readiness_limit(bool login_launch);

// Starts the server and waits for it. On success the server is registered as `DesktopServer`,
// watched (when the URL names its port), and the main URL is returned. On failure nothing keeps
// running: the child's process tree has been stopped, and the error is the user's text.
Result<url::Url> start_background_server(host::App& app, const LaunchValues& values,
                                         std::chrono::seconds limit, MonitorTiming timing = {});

}  // namespace vemo::app
