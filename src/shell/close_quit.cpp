/*
 * Handles the main window's close request: with the shared CloseQuits flag set it stops the
 * desktop server and exits, else it cancels the close and only hides the window.
 */
#include "shell/close_quit.h"

#include "host/app.h"
#include "shell/reveal.h"
#include "supervisor/desktop_server.h"

namespace vemo::shell {

void handle_window_event(host::Window& window, host::WindowEvent& event) {
  if (window.label() != kMainWindowLabel || event.kind != host::WindowEvent::Kind::CloseRequested) {
    return;
  }
  auto close_quits = window.app().try_state<CloseQuits>();
  if (close_quits && (*close_quits)->get()) {
    quit_application(window.app());
    return;
  }
  event.prevent_close = true;
  (void)window.hide();
}

void quit_application(host::App& app) {
  if (auto server = app.try_state<supervisor::DesktopServer>()) (*server)->stop();
  app.exit(0);
}

Result<nlohmann::json> set_close_quits(host::App& app, bool quit) {
  auto close_quits = app.try_state<CloseQuits>();
  // Without the state registered, the setting is dropped and the command still succeeds.
  if (!close_quits) return nullptr;
  (*close_quits)->set(quit);
  return nullptr;
}

Result<nlohmann::json> quit_app(host::App& app) {
  quit_application(app);
  return nullptr;
}

}  // namespace vemo::shell
