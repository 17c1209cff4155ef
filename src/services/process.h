#pragma once
// The "process" service: restarting the program.
#include "base/result.h"
#include "host/app.h"

namespace vemo::services {

inline constexpr std::string_view kProcessService = "process";

// Registers the service with the application being built.
Status register_process(host::Builder& builder);

}  // namespace vemo::services
