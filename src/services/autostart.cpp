#include "services/autostart.h"

namespace vemo::services {

// Not built yet: every command of the service is answered "Command {} not found".
Status register_autostart(host::Builder&) { return {}; }

}  // namespace vemo::services
