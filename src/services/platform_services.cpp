/*
 * Registers each platform service on the builder in a fixed order, stopping at the first that
 * fails.
 */
#include "services/platform_services.h"

#include "services/autostart.h"
#include "services/clipboard.h"
#include "services/dialog.h"
#include "services/notification.h"
#include "services/process.h"
#include "services/window_state.h"

namespace vemo::services {

Status register_platform_services(host::Builder& builder) {
  for (auto* register_service : {register_autostart, register_clipboard, register_dialog,
                                 register_notification, register_process, register_window_state}) {
    // The failing Status is returned unchanged, and the services after it stay unregistered.
    if (auto registered = register_service(builder); !registered) return registered;
  }
  return {};
}

}  // namespace vemo::services
