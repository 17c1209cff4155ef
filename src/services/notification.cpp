#include "services/notification.h"

namespace vemo::services {

// Not built yet: every command of the service is answered "Command {} not found".
Status register_notification(host::Builder&) { return {}; }

}  // namespace vemo::services
