#include "app/server_monitor.h"

#include <fmt/format.h>

#include <memory>
#include <thread>

#include "base/process.h"
#include "base/thread_name.h"
#include "host/app.h"
#include "logging/desktop_log.h"
#include "shell/server.h"

namespace vemo::app {
namespace {

using Clock = std::chrono::steady_clock;

float seconds_since(Clock::time_point start) {
  return std::chrono::duration<float>(Clock::now() - start).count();
}

// The thread keeps its own copy of the paths, and only a weak hold on the server: it must never
// outlive the application's objects by touching them, nor keep the server alive.
void watch(host::PathService paths, std::weak_ptr<shell::server::DesktopServer> registered,
           std::string instance_id, uint16_t port, MonitorTiming timing) {
  base::name_this_thread("server-monitor");
  std::this_thread::sleep_for(timing.first_look);
  uint32_t failures = 0;
  // The streak's first failure; meaningful only while `failures` is above 0.
  Clock::time_point first_failure{};
  for (;;) {
    {
      auto server = registered.lock();
      if (!server) return;
      auto check = server->check();
      if (!check) {
        logging::desktop_log(paths, fmt::format("server status check failed: {}", check.error()));
        return;
      }
      if (check->kind == shell::server::DesktopServer::Check::Kind::Exited) {
        logging::desktop_log(paths,
                             fmt::format("server process exited unexpectedly ({}); see server.log",
                                         base::exit_status_text(check->wait_status)));
        return;
      }
    }
    if (probe_server_identity(port, instance_id, timing.probe)) {
      if (failures >= 2) {
        logging::desktop_log(paths, fmt::format("server answering again after {:.1f}s",
                                                seconds_since(first_failure)));
      }
      failures = 0;
    } else {
      // Taken once the first failed probe has returned, as the streak's start.
      if (failures++ == 0) first_failure = Clock::now();
      if (failures == 2) {
        logging::desktop_log(
            paths,
            fmt::format("server process is alive but not answering ({} probes failed over {:.1f}s)",
                        failures, seconds_since(first_failure)));
      }
    }
    std::this_thread::sleep_for(timing.interval);
  }
}

}  // namespace

void spawn_server_monitor(const host::App& app, std::string instance_id, uint16_t port,
                          MonitorTiming timing) {
  std::weak_ptr<shell::server::DesktopServer> registered;
  if (auto server = app.try_state<shell::server::DesktopServer>()) registered = *server;
  try {
    std::thread(watch, app.paths(), std::move(registered), std::move(instance_id), port, timing)
        .detach();
  } catch (const std::system_error&) {
    // Watching is a diagnostic; the application runs on without it.
  }
}

}  // namespace vemo::app
