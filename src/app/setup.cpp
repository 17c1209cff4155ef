#include "app/setup.h"

#include <fmt/format.h>
#include <unistd.h>

#include "logging/desktop_log.h"
#include "shell/reveal.h"

namespace vemo::app {

Status setup(host::App& app, const LaunchValues& values) {
  (void)values;
  logging::desktop_log(
      app, fmt::format("startup v{} pid {} (linux)", app.config().version_text, ::getpid()));
  return {};
}

void handle_run_event(host::App& app, host::RunEvent& event) {
  switch (event.kind) {
    case host::RunEvent::Kind::Exit:
      logging::desktop_log(app, "exit");
      break;
    case host::RunEvent::Kind::Reopen:
      // A second launch while the window is hidden (closed, or a login launch) brings it back.
      if (!event.has_visible_windows) shell::show_main_window(app);
      break;
    default:
      break;
  }
}

}  // namespace vemo::app
