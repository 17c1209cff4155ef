#pragma once
#include "host/context.h"

namespace vemo::host::gtk {

// Serves the program's embedded frontend (the context's lookup) under its own scheme, with its
// content-security policy as a response header. Does nothing for a context without a frontend.
void register_asset_scheme(const Context& context);

}  // namespace vemo::host::gtk
