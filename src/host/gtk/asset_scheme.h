#pragma once

namespace vemo::host::gtk {

// Serves the embedded frontend under the program's own scheme, with its content-security policy
// as a response header. Idempotent.
void register_asset_scheme();

}  // namespace vemo::host::gtk
