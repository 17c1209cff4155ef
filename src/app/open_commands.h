#pragma once
// The commands that hand a path, a link or the log folder over to the desktop.
#include "app/command_table.h"

namespace vemo::app {

CommandResult open_path(const CommandCall& call);
CommandResult open_path_with(const CommandCall& call);
CommandResult reveal_item_in_dir(const CommandCall& call);
CommandResult open_external_url(const CommandCall& call);
CommandResult open_log_dir(const CommandCall& call);

}  // namespace vemo::app
