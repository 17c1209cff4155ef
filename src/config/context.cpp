/*
 * Builds the host Context from the app description, the command check, the asset scheme and the
 * frontend lookup; a failed make_app_config stops it before the Context is made.
 */
#include "config/context.h"

#include "config/app_config.h"
#include "config/frontend.h"
#include "config/permissions.h"

namespace vemo::config {

Result<host::Context> make_context() {
  auto config = VEMO_TRY(make_app_config());
  return host::Context{.config = std::move(config),
                       .command_allowed = command_allowed,
                       .asset_scheme = std::string(kAssetScheme),
                       .find_asset = frontend_asset};
}

}  // namespace vemo::config
