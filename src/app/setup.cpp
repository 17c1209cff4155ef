#include "app/setup.h"

#include <fmt/format.h>
#include <unistd.h>

#include "app/launch_args.h"
#include "app/main_window_steps.h"
#include "app/menu_bar.h"
#include "app/startup_failure.h"
#include "app/window_commands.h"
#include "logging/desktop_log.h"
#include "native_prefs/ui_prefs.h"
#include "services/updater/service.h"
#include "shell/open_links.h"
#include "shell/reveal.h"
#include "supervisor/bring_up.h"
#include "supervisor/desktop_server.h"
#include "supervisor/launch.h"
#include "supervisor/process_tree.h"
#include "supervisor/readiness.h"

namespace vemo::app {

using namespace std::chrono_literals;

namespace {

// The preference file is read once per start; the chosen port is stored back through it.
supervisor::StartResult<url::Url> start_server(host::App& app, const LaunchValues& values) {
  supervisor::LaunchRequest request;
  request.api_token = values.api_token;
  request.instance_id = values.instance_id;
  request.login_shell = values.login_shell;
  // WebKit's processes take a good part of a second to start: they start while a slow login
  // shell keeps the server waiting, or else while the server starts.
  request.meanwhile = [&app] { app.warm_up_webviews(); };
  request.preferred_port = native_prefs::load_ui_prefs(app).server_port;
  request.remember_port = [&app](uint16_t port) { native_prefs::remember_server_port(app, port); };
  return supervisor::bring_up_server(app, request,
                                     supervisor::readiness_limit(values.login_launch));
}

}  // namespace

Status setup(host::App& app, const LaunchValues& values) {
  logging::desktop_log(
      app, fmt::format("startup v{} pid {} (linux)", app.config().version_text, ::getpid()));

  // Before anything is started, so that a build with a broken release channel ends here. The
  // configuration carries the key the program was built with. The server's runtime is the
  // installation's link to the system's node (<bundle>/lib/vemo-agent/resources/...): an update
  // keeps it.
  if (auto registered = updater::register_configured_updater(
          app, app.config().updater.pubkey,
          {std::filesystem::path("lib/vemo-agent") / supervisor::kRuntimeRelativePath});
      !registered) {
    return registered;
  }

  auto server = start_server(app, values);
  if (!server && server.error().is_quit_request()) {
    // A quit asked for while the server was starting: nothing failed, and whatever had been
    // started is already stopped. The quit itself ends the application.
    logging::desktop_log(app, "startup cancelled by a quit request");
    return {};
  }
  if (!server) {
    // No window and no menu: the report alone is on screen, and it ends the application.
    report_startup_failure(app, server.error().message, values.login_launch);
    return {};
  }

  if (auto opened = open_main_window(app, *server, open_url_outside, values.login_launch);
      !opened) {
    return opened;
  }

  // The menu bar comes last, once the main window exists.
  if (auto installed = install_menu_bar(app); !installed) return installed;
  // Links this launch was started with wait for the page like those of later launches.
  if (auto links = app.try_state<shell::OpenLinks>(); links && !app.context().arguments.empty()) {
    std::error_code ec;
    const auto here = std::filesystem::current_path(ec);
    (*links)->arrived(app, shell::links_in(std::span(app.context().arguments).subspan(1)),
                      ec ? std::string() : here.string());
  }
  return {};
}

void handle_run_event(host::App& app, host::RunEvent& event) {
  switch (event.kind) {
    case host::RunEvent::Kind::Exit:
      shell::drop_paint_mask();
      logging::desktop_log(app, "exit");
      if (auto server = app.try_state<supervisor::DesktopServer>()) (*server)->stop();
      // Also after a failed start, whose server was stopped already: the process is about to
      // end, which would take a reaper with it before a server ignoring SIGTERM got its SIGKILL.
      supervisor::wait_for_terminations(3s);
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
      if (auto links = app.try_state<shell::OpenLinks>()) {
        (*links)->arrived(app, shell::links_in(event.arguments), event.working_dir);
      }
      break;
    default:
      break;
  }
}

}  // namespace vemo::app
