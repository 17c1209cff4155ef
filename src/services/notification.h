#pragma once
// The "notification" service: desktop notifications over org.freedesktop.Notifications, and the
// page script that makes the page's standard Notification interface use it.
#include <chrono>
#include <string>

#include "base/result.h"
#include "host/app.h"

namespace vemo::services {

inline constexpr std::string_view kNotificationService = "notification";

struct NotificationSettings {
  // How long any call to the notification server may take before the page is told it failed.
  std::chrono::milliseconds bus_timeout{5000};
};

// Registers the service with the application being built.
[[nodiscard]] Status register_notification(host::Builder& builder);
[[nodiscard]] Status register_notification(host::Builder& builder, NotificationSettings settings);

// The script that replaces window.Notification in every page.
const std::string& notification_page_script();

}  // namespace vemo::services
