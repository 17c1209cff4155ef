#pragma once
// Watches the background server for the rest of the run and logs what it sees: an exit of its
// own, a server that stops answering, and one that answers again. It never acts on it.
#include <chrono>
#include <cstdint>
#include <string>

#include "app/server_ready.h"

namespace vemo::host {
class App;
}

namespace vemo::app {

struct MonitorTiming {
  std::chrono::milliseconds first_look{5000};
  std::chrono::milliseconds interval{5000};  // plus the time each pass takes
  ProbeLimits probe = kMonitorProbeLimits;
};

// Starts the detached "server-monitor" thread and returns at once. It watches the registered
// `DesktopServer` for as long as that exists.
void spawn_server_monitor(const host::App& app, std::string instance_id, uint16_t port,
                          MonitorTiming timing = {});

}  // namespace vemo::app
