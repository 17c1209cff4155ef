#include "app/setup.h"

#include <fmt/format.h>
#include <unistd.h>

#include "app/launch_args.h"
#include "app/main_window_steps.h"
#include "app/menu_bar.h"
#include "app/server_start.h"
#include "app/startup_failure.h"
#include "app/window_commands.h"
#include "logging/desktop_log.h"
#include "shell/reveal.h"
#include "shell/server.h"

namespace vemo::app {

using namespace std::chrono_literals;

Status setup(host::App& app, const LaunchValues& values) {
  logging::desktop_log(
      app, fmt::format("startup v{} pid {} (linux)", app.config().version_text, ::getpid()));

  auto server = start_background_server(app, values, readiness_limit(launched_by_autostart()));
  if (!server) {
    // No window and no menu: the report alone is on screen, and it ends the application.
    report_startup_failure(app, server.error());
    return {};
  }

  const bool login_launch = launched_by_autostart();
  if (auto opened = open_main_window(app, *server, open_url_outside, login_launch); !opened) {
    return opened;
  }

  // The menu bar comes last, once the main window exists.
  if (auto installed = install_menu_bar(app); !installed) return installed;
  return {};
}

void handle_run_event(host::App& app, host::RunEvent& event) {
  switch (event.kind) {
    case host::RunEvent::Kind::Exit:
      logging::desktop_log(app, "exit");
      if (auto server = app.try_state<shell::server::DesktopServer>()) {
        (*server)->stop();
        // The process is about to end, which would take the reaper with it before a server
        // that ignores SIGTERM got its SIGKILL.
        shell::server::wait_for_terminations(3s);
      }
      break;
    case host::RunEvent::Kind::Reopen:
      // A second launch while the window is hidden (closed, minimized, or a login launch) brings
      // it back. One that is on screen is raised: the desktop activates an application whose
      // launcher is clicked, and here no one but the application itself can.
      if (!event.has_visible_windows) {
        shell::show_main_window(app);
      } else if (auto window = app.window(shell::kMainWindowLabel)) {
        (void)window->set_focus();
      }
      break;
    default:
      break;
  }
}

}  // namespace vemo::app
