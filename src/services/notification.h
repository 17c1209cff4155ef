#pragma once
// The "notification" service: desktop notifications over org.freedesktop.Notifications.
#include "base/result.h"
#include "host/app.h"

namespace vemo::services {

inline constexpr std::string_view kNotificationService = "notification";

// Registers the service with the application being built.
Status register_notification(host::Builder& builder);

}  // namespace vemo::services
