#pragma once
// The command "show_popup_menu": reads the page's description once and hands it to the popup
// request, whose answer becomes the reply.
#include "app/command_table.h"

namespace vemo::app {

// A deferred command: replies once the menu has closed and the choice has arrived.
void show_popup_menu_command(const CommandCall& call, const host::Responder& responder);

}  // namespace vemo::app
