/*
 * Watches the running server for the rest of the run. After first_look, each pass reads the
 * server's state through `check`, stops on an unreadable state or an exit, probes identity on the
 * port and then pauses for `interval`. Failed probes are counted as a streak: it is logged once it
 * reaches two failures, and its end is logged when a probe succeeds again. spawn_server_monitor
 * only passes the target to the registered DesktopServer's watch.
 */
#include "supervisor/monitor.h"

#include <fmt/format.h>

#include "base/process.h"
#include "host/app.h"
#include "logging/desktop_log.h"
#include "supervisor/desktop_server.h"

namespace vemo::supervisor {
namespace {

using Clock = std::chrono::steady_clock;

float seconds_since(Clock::time_point start) {
  return std::chrono::duration<float>(Clock::now() - start).count();
}

}  // namespace

void run_monitor(const MonitorTarget& target, const std::function<Result<ServerCheck>()>& check,
                 base::StopSignal& stop) {
  // A stop during the first look ends the monitor before any check.
  if (stop.wait_for(target.timing.first_look)) return;
  uint32_t failures = 0;
  // The streak's first failure; meaningful only while `failures` is above 0.
  Clock::time_point first_failure{};
  for (;;) {
    auto state = check();
    if (!state) {
      logging::desktop_log(target.paths,
                           fmt::format("server status check failed: {}", state.error()));
      return;
    }
    if (state->kind == ServerCheck::Kind::Exited) {
      logging::desktop_log(target.paths,
                           fmt::format("server process exited unexpectedly ({}); see server.log",
                                       base::exit_status_text(state->wait_status)));
      return;
    }
    if (probe_server_identity(target.port, target.instance_id, target.timing.probe)) {
      // A single failure followed by an answer logs nothing; fail, fail, answer logs both the
      // outage and the recovery.
      if (failures >= 2) {
        logging::desktop_log(target.paths, fmt::format("server answering again after {:.1f}s",
                                                       seconds_since(first_failure)));
      }
      failures = 0;
    } else {
      // Taken once the first failed probe has returned, as the streak's start.
      if (failures++ == 0) first_failure = Clock::now();
      // Exactly 2 is reached only once per streak, so a long outage is logged once.
      if (failures == 2) {
        logging::desktop_log(
            target.paths,
            fmt::format("server process is alive but not answering ({} probes failed over {:.1f}s)",
                        failures, seconds_since(first_failure)));
      }
    }
    if (stop.wait_for(target.timing.interval)) return;
  }
}

void spawn_server_monitor(const host::App& app, std::string instance_id, uint16_t port,
                          MonitorTiming timing) {
  auto server = app.try_state<DesktopServer>();
  if (!server) return;
  (*server)->watch(MonitorTarget{app.paths(), std::move(instance_id), port, timing});
}

}  // namespace vemo::supervisor
