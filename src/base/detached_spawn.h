#pragma once
// Starting a program that only hands something over to the desktop and is not waited for.
#include <string>
#include <vector>

#include "base/result.h"

namespace vemo::base {

// Starts argv[0] (looked up in PATH) with the remaining elements as its arguments, one by one and
// without a shell; the child inherits the environment and the standard streams. Returns once it
// has started (an exec failure is reported too). The child is reaped by the main loop when it
// ends, so none stays behind as a zombie.
[[nodiscard]] Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace vemo::base
