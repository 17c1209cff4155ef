#pragma once
// The "clipboard-manager" service: the system clipboard: text and images.
#include "base/result.h"
#include "host/app.h"

namespace vemo::services {

inline constexpr std::string_view kClipboardService = "clipboard-manager";

// Registers the service with the application being built.
Status register_clipboard(host::Builder& builder);

}  // namespace vemo::services
