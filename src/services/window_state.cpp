#include "services/window_state.h"

namespace vemo::services {

// Not built yet: every command of the service is answered "Command {} not found".
Status register_window_state(host::Builder&) { return {}; }

}  // namespace vemo::services
