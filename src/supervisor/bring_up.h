#pragma once
// Bringing the server up, as the setup step needs it: launch, readiness wait, the "ready" lines,
// registration of `DesktopServer` and the monitor; or, when any of it fails, nothing left running.
#include <chrono>

#include "base/url.h"
#include "supervisor/launch.h"
#include "supervisor/monitor.h"
#include "supervisor/start_error.h"

namespace vemo::supervisor {

// Starts in all when each server before the last lost its port to another program before it could
// listen (see bring_up.cpp).
inline constexpr int kPortRaceAttempts = 3;

// On success the server is registered as `DesktopServer`, watched (when the URL names its port),
// and the main URL is returned. Otherwise the child's process tree has been stopped; a failure is
// logged with the tail of "server.log" and its text is the user's, a quit request is neither. A
// server that lost its port to another program before it listened is started again on another.
[[nodiscard]] StartResult<url::Url> bring_up_server(host::App& app, const LaunchRequest& request,
                                                    std::chrono::seconds limit,
                                                    MonitorTiming timing = {});

}  // namespace vemo::supervisor
