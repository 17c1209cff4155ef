/*
 * Launches the server, waits until it answers as this launch's server, and only then registers it
 * and starts its monitor. On either failure path the child is stopped before the error is
 * returned, so a failed start leaves nothing running.
 */
#include "app/server_start.h"

#include <fmt/format.h>

#include <memory>

#include "app/server_launch.h"
#include "app/server_ready.h"
#include "base/launch_instant.h"
#include "host/app.h"
#include "logging/desktop_log.h"
#include "shell/server.h"

namespace vemo::app {

std::chrono::seconds readiness_limit(bool login_launch) {
  return login_launch ? std::chrono::seconds(180) : std::chrono::seconds(90);
}

Result<url::Url> start_background_server(host::App& app, const LaunchValues& values,
                                         std::chrono::seconds limit, MonitorTiming timing) {
  auto launched = launch_server(app, values.api_token, values.instance_id);
  if (!launched) return fail(launched.error());

  if (auto ready = wait_for_server_ready(launched->child, launched->port, values.instance_id,
                                         launched->log_path, limit);
      !ready) {
    // The log tail is read only after the wait has given up, so it holds the server's last output
    // before the failure.
    logging::desktop_log(app, fmt::format("server start failed: {}\nserver.log tail:\n{}",
                                          ready.error(), read_server_log_tail(launched->log_path)));
    // Stopped through a short-lived slot, exactly as a registered server would be.
    shell::server::DesktopServer(std::move(launched->child)).stop();
    return fail(ready.error());
  }

  auto url = main_url(launched->port);
  if (!url) {
    // A server that answered but whose port yields no URL is stopped as well.
    shell::server::DesktopServer(std::move(launched->child)).stop();
    return fail(url.error());
  }
  logging::desktop_log(app, fmt::format("server ready at {}", url->href()));
  logging::desktop_log(
      app, fmt::format("startup timing: server ready (+{}ms)", base::millis_since_launch()));
  // From here the registered DesktopServer owns the child, not `launched`.
  app.state().manage(std::make_shared<shell::server::DesktopServer>(std::move(launched->child)));
  // Without a port in the URL the server runs unwatched.
  if (auto port = url->port()) spawn_server_monitor(app, values.instance_id, *port, timing);
  return *url;
}

}  // namespace vemo::app
