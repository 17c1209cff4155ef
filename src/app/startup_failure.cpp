#include "app/startup_failure.h"

#include <fmt/format.h>

#include "host/app.h"
#include "logging/desktop_log.h"
#include "services/dialog.h"

namespace vemo::app {

void report_startup_failure(host::App& app, std::string_view error, bool login_launch) {
  logging::desktop_log(app, fmt::format("startup failed: {}", error));
  // A quit that comes while the dialog is up still ends in the failure.
  app.set_exit_code(kStartupFailureExitCode);
  // Nobody is at the screen to read a dialog right after logging in.
  if (login_launch) {
    app.exit(kStartupFailureExitCode);
    return;
  }
  host::MessageDialog dialog;
  dialog.title = "Vemo Agent";
  dialog.message = fmt::format(
      "Vemo Agent could not start its background service.\n\n{}\n\nOpening the app again "
      "retries.",
      error);
  dialog.kind = host::DialogKind::Error;
  services::show_message(app, std::move(dialog), [&app] { app.exit(kStartupFailureExitCode); });
}

}  // namespace vemo::app
