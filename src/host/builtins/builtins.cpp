/*
 * Installs the built-in services with their shared tables, and clears a window's listeners and
 * resources when that window is removed.
 */
#include "host/builtins/builtins.h"

#include "host/app.h"
#include "host/builtins/app_listeners.h"
#include "host/builtins/resources.h"
#include "host/builtins/services.h"

namespace vemo::host::builtins {

void register_builtins(ServiceMap& services, StateRegistry& state) {
  // The tables go in first: the app commands dereference the AppListeners state without checking
  // for it.
  state.manage(std::make_shared<AppListeners>());
  state.manage(std::make_shared<ResourceTable>());
  // insert_or_assign replaces a service already registered under the same name.
  services.insert_or_assign("app", service_from_table(app_commands()));
  services.insert_or_assign("image", service_from_table(image_commands()));
  services.insert_or_assign("path", service_from_table(path_commands()));
  services.insert_or_assign("resources", service_from_table(resources_commands()));
  services.insert_or_assign("webview", service_from_table(webview_commands()));
  services.insert_or_assign("window", service_from_table(window_commands()));
}

// Each table is checked first, so this also works when the builtins were never registered.
void window_removed(App& app, std::string_view label) {
  if (auto table = app.try_state<AppListeners>()) (*table)->forget_window(label);
  if (auto table = app.try_state<ResourceTable>()) (*table)->close_window(label);
}

}  // namespace vemo::host::builtins
