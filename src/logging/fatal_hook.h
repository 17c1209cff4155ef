#pragma once
// The fatal-error hook: records a fatal error in the desktop log (once the log folder is known)
// and hands it on to the hook installed before it.
#include <string>

#include "base/fatal.h"

namespace vemo::logging {

// "PANIC v0.8.9 on thread '{}' at {}: {}\n{}"
std::string format_fatal_record(const std::string& thread_name, const base::FatalInfo& info,
                                const std::string& stack_trace);

// Installs the hook, chained to the one installed before it, and routes uncaught exceptions
// through it.
void install_fatal_hook();

}  // namespace vemo::logging
