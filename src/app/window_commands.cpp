#include "app/window_commands.h"

#include "native_prefs/cache.h"
#include "shell/close_quit.h"
#include "shell/desktop_open.h"
#include "shell/reveal.h"

namespace vemo::app {

CommandResult app_ready_command(const CommandCall& call) {
  std::optional<std::string> reason;
  if (const nlohmann::json* value = call.optional("reason")) reason = value->get<std::string>();
  return shell::app_ready(call.app(), std::move(reason));
}

CommandResult window_painted_command(const CommandCall& call) {
  return shell::window_painted(call.app());
}

CommandResult show_main_window_command(const CommandCall& call) {
  return shell::show_main_window_cmd(call.app());
}

CommandResult set_close_quits_command(const CommandCall& call) {
  return shell::set_close_quits(call.app(), call.boolean("quit"));
}

CommandResult quit_app_command(const CommandCall& call) {
  return shell::quit_app(call.app());
}

CommandResult clear_app_cache_command(const CommandCall& call) {
  return native_prefs::clear_app_cache(call.app());
}

void open_url_outside(const std::string& url) {
  // Anything the parser refuses is dropped, as the opener drops what it does not open.
  if (auto parsed = url::parse(url)) shell::desktop_open::open_url_macos(*parsed);
}

}  // namespace vemo::app
