#pragma once
// The program's whole context for the host: its description, its permission tables and its
// embedded frontend.
#include "base/result.h"
#include "host/context.h"

namespace vemo::config {

// Fails only if a compiled-in constant does not parse.
[[nodiscard]] Result<host::Context> make_context();

}  // namespace vemo::config
