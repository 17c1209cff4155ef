#pragma once
// Watches the background server for the rest of the run and logs what it sees: an exit of its
// own, a server that stops answering, and one that answers again. It never acts on it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "base/thread.h"
#include "host/paths.h"
#include "supervisor/identity_probe.h"

namespace vemo::host {
class App;
}

namespace vemo::supervisor {

struct MonitorTiming {
  std::chrono::milliseconds first_look{5000};
  std::chrono::milliseconds interval{5000};  // plus the time each pass takes
  ProbeLimits probe = kMonitorProbeLimits;
};

struct MonitorTarget {
  host::PathService paths;  // where the desktop log is
  std::string instance_id;
  uint16_t port = 0;
  MonitorTiming timing;
};

// What a look at the server's slot finds.
struct ServerCheck {
  enum class Kind { Empty, Running, Exited } kind = Kind::Empty;
  int wait_status = 0;  // Exited only
};

// The monitor's loop, on the calling thread: returns once the server has ended, its state cannot
// be read, or `stop` is requested (which also cuts a pause short).
void run_monitor(const MonitorTarget& target, const std::function<Result<ServerCheck>()>& check,
                 base::StopSignal& stop);

// Starts the monitor of the registered `DesktopServer` (nothing when none is registered) and
// returns at once; the server owns the thread and ends it when it is stopped or destroyed.
void spawn_server_monitor(const host::App& app, std::string instance_id, uint16_t port,
                          MonitorTiming timing = {});

}  // namespace vemo::supervisor
