/*
 * Replies to the page's "show_popup_menu" command. It reads the arguments, checks that the calling
 * window still exists, and turns the popup's outcome into a rejection, a null reply when nothing
 * was chosen, or the chosen value.
 */
#include "app/popup_command.h"

#include "app/popup_args.h"
#include "shell/popup.h"

namespace vemo::app {

void show_popup_menu_command(const CommandCall& call, const host::Responder& responder) {
  auto args = read_show_popup_menu_args(call.args());
  if (!args) return responder.reject(args.error());
  auto window = call.window();
  if (!window) return responder.reject("the calling window no longer exists");
  shell::popup::show_popup_menu(call.app(), *window, args->items, args->at,
                                [responder](shell::popup::PopupOutcome outcome) {
                                  if (!outcome) return responder.reject(outcome.error());
                                  // An empty outcome means the menu closed without a choice, so
                                  // the page gets null rather than an error.
                                  if (!*outcome) return responder.resolve(nullptr);
                                  responder.resolve(**outcome);
                                });
}

}  // namespace vemo::app
