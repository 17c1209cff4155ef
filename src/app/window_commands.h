#pragma once
// The page's commands for the main window, close behaviour, quitting and the cache.
#include "app/command_table.h"

namespace vemo::app {

CommandResult app_ready_command(const CommandCall& call);
CommandResult window_painted_command(const CommandCall& call);
CommandResult show_main_window_command(const CommandCall& call);
CommandResult set_close_quits_command(const CommandCall& call);
CommandResult quit_app_command(const CommandCall& call);
CommandResult clear_app_cache_command(const CommandCall& call);

// The main window's link opener: http, https and mailto to the desktop, anything else dropped.
void open_url_outside(const std::string& url);

}  // namespace vemo::app
