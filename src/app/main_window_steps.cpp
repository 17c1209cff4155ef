#include "app/main_window_steps.h"

#include "native_prefs/last_version.h"
#include "shell/reveal.h"

namespace vemo::app {

Status open_main_window(host::App& app, const url::Url& main_url, shell::UrlOpener open_url,
                        bool login_launch) {
  native_prefs::clear_caches_if_version_changed(app);
  auto window = VEMO_TRY(shell::build_window(app, main_url, std::move(open_url)));
  shell::reveal_main_window_later(app, shell::reveal_delays().deadline, "deadline");
  // A login launch stays out of sight until the user asks for the window.
  if (login_launch) (void)window->hide();
  native_prefs::record_launched_version(app);
  return {};
}

}  // namespace vemo::app
