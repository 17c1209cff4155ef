#include "app/setup.h"

#include <fmt/format.h>
#include <unistd.h>

#include "app/menu_bar.h"
#include "logging/desktop_log.h"

namespace vemo::app {

Status setup(host::App& app, const LaunchValues& values) {
  (void)values;
  logging::desktop_log(
      app, fmt::format("startup v{} pid {} (linux)", app.config().version_text, ::getpid()));

  // The menu bar comes last, once the main window exists.
  if (auto installed = install_menu_bar(app); !installed) return installed;
  return {};
}

void handle_run_event(host::App& app, host::RunEvent& event) {
  switch (event.kind) {
    case host::RunEvent::Kind::Exit:
      logging::desktop_log(app, "exit");
      break;
    default:
      break;
  }
}

}  // namespace vemo::app
