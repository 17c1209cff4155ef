/*
 * Gives the page the registered API token as a JSON string, or the state lookup's error.
 */
#include "app/token_command.h"

namespace vemo::app {

CommandResult get_desktop_api_token(const CommandCall& call) {
  auto token = call.app().try_state<DesktopApiToken>();
  if (!token) return fail(token.error());
  return nlohmann::json((*token)->token);
}

}  // namespace vemo::app
