#pragma once
// The host's own services the page may call as "plugin:<service>|<command>": app, image, path,
// resources, webview and window (event lives with the bridge in host/app_ipc.cpp). Every
// application registers them itself; the program neither adds nor removes them.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "host/ipc.h"
#include "host/state.h"
#include "host/types.h"

namespace vemo::host {
class App;
}

namespace vemo::host::builtins {

using ServiceMap = std::map<std::string, ServiceHandler, std::less<>>;

// Adds the built-in services to `services` and their shared tables to `state`.
void register_builtins(ServiceMap& services, StateRegistry& state);

// The application raised a life event: pages that registered for it hear of it.
void app_event(App& app, const RunEvent& event);

// The window `label` is gone: its resources and listeners go with it.
void window_removed(App& app, std::string_view label);

}  // namespace vemo::host::builtins
