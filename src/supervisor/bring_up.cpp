#include "supervisor/bring_up.h"

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "base/launch_instant.h"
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

}  // namespace

StartResult<url::Url> bring_up_server(host::App& app, const LaunchRequest& request,
                                      std::chrono::seconds limit, MonitorTiming timing) {
  auto launched = VEMO_TRY(launch_server(app, request));

  if (auto ready =
          wait_while_meanwhile(launched.child, request, launched.port, launched.log_path, limit);
      !ready) {
    if (!ready.error().is_quit_request()) {
      logging::desktop_log(
          app, fmt::format("server start failed: {}\nserver.log tail:\n{}", ready.error().message,
                           read_server_log_tail(launched.log_path)));
    }
    // Stopped through a short-lived slot, exactly as a registered server would be.
    DesktopServer(std::move(launched.child)).stop();
    return std::unexpected(ready.error());
  }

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
