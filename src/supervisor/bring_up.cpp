#include "supervisor/bring_up.h"

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "base/launch_instant.h"
#include "base/socket.h"
#include "base/thread.h"
#include "host/app.h"
#include "logging/desktop_log.h"
#include "supervisor/desktop_server.h"
#include "supervisor/main_url.h"
#include "supervisor/readiness.h"

namespace vemo::supervisor {
namespace {

// The readiness wait, on a thread of its own while the main thread does the request's
// `meanwhile` work: the wait watches the server from its first moment either way. Without a
// thread the work is left out and the wait runs here.
StartResult<void> wait_while_meanwhile(base::Child& child, const LaunchRequest& request,
                                       uint16_t port, const std::filesystem::path& log_path,
                                       std::chrono::seconds limit) {
  auto wait = [&] {
    return wait_for_server_ready(child, port, request.instance_id, log_path, limit);
  };
  if (!request.meanwhile) return wait();
  std::optional<StartResult<void>> ready;
  auto waiter = base::start_thread("server-ready", [&] { ready = wait(); });
  if (!waiter) return wait();
  request.meanwhile();
  waiter->join();
  return std::move(*ready);
}

// The port is chosen free but released before the server binds it, so another program can take
// it in between (two launches at the same moment meet in the fixed range). A server that ended
// before it was ever ready while its port is now held by someone else lost that race.
bool lost_its_port(base::Child& child, uint16_t port) {
  auto ended = child.peek_exit();
  return ended && *ended && !base::listen_loopback(port);
}

}  // namespace

StartResult<url::Url> bring_up_server(host::App& app, const LaunchRequest& request,
                                      std::chrono::seconds limit, MonitorTiming timing) {
  LaunchRequest attempt = request;
  std::optional<LaunchedServer> started;
  for (int tries = 1;; ++tries) {
    auto launched = VEMO_TRY(launch_server(app, attempt));
    auto ready =
        wait_while_meanwhile(launched.child, attempt, launched.port, launched.log_path, limit);
    if (ready) {
      started = std::move(launched);
      break;
    }
    const bool lost_race = !ready.error().is_quit_request() && tries < kPortRaceAttempts &&
                           lost_its_port(launched.child, launched.port);
    if (lost_race) {
      logging::desktop_log(
          app, fmt::format("server port {} was taken by another program before the server could "
                           "listen; starting the server again on another port",
                           launched.port));
    } else if (!ready.error().is_quit_request()) {
      logging::desktop_log(
          app, fmt::format("server start failed: {}\nserver.log tail:\n{}", ready.error().message,
                           read_server_log_tail(launched.log_path)));
    }
    // Stopped through a short-lived slot, exactly as a registered server would be.
    DesktopServer(std::move(launched.child)).stop();
    if (!lost_race) return std::unexpected(ready.error());
    // The remembered port is the one just lost: the choice starts over from the fixed range.
    attempt.preferred_port.reset();
  }
  LaunchedServer& launched = *started;

  auto url = main_url(launched.port);
  if (!url) {
    DesktopServer(std::move(launched.child)).stop();
    return start_failed(url.error());
  }
  logging::desktop_log(app, fmt::format("server ready at {}", url->href()));
  logging::desktop_log(
      app, fmt::format("startup timing: server ready (+{}ms)", base::millis_since_launch()));
  app.state().manage(std::make_shared<DesktopServer>(std::move(launched.child)));
  if (auto port = url->port()) spawn_server_monitor(app, request.instance_id, *port, timing);
  return *url;
}

}  // namespace vemo::supervisor
