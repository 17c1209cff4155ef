#pragma once
// The platform services the page may call as "plugin:<name>|<command>", registered in a fixed
// order before the application is built. The updater is not among them: the setup step registers
// it once the application runs.
#include "base/result.h"
#include "host/app.h"

namespace vemo::services {

// Registers login item, clipboard, dialog, notification, process and window state, in this order;
// the first error ends the registration, and building the application fails with it.
[[nodiscard]] Status register_platform_services(host::Builder& builder);

}  // namespace vemo::services
