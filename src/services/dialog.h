#pragma once
// The "dialog" service: native file open and save panels, and message dialogs.
#include "base/result.h"
#include "host/app.h"

namespace vemo::services {

inline constexpr std::string_view kDialogService = "dialog";

// Registers the service with the application being built.
Status register_dialog(host::Builder& builder);

}  // namespace vemo::services
