#pragma once
// The commands that hand a path, a link or the log folder over to the desktop, and the list of
// applications able to open a file.
#include "app/command_table.h"

namespace vemo::app {

// null for success, else the failure's message.
CommandResult null_or_error(Status status);

CommandResult open_external_url(const CommandCall& call);
CommandResult open_log_dir(const CommandCall& call);
CommandResult list_apps_for_file(const CommandCall& call);

}  // namespace vemo::app
