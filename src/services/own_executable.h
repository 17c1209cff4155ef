#pragma once
// The program's own executable and the way it was started, as the login item and a restart need
// them.
#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/result.h"

namespace vemo::services {

// The canonical path of the running executable (links resolved). An error when the system cannot
// say, or when the file it names is gone (replaced or removed while the program runs).
[[nodiscard]] Result<std::filesystem::path> own_executable();

// How this process was started: its arguments (the program name first, as main() got them) and
// its environment as it was at exec, before the program changed it. own_launch_line() fills in the
// environment; the arguments are the application's (host::Context::arguments).
struct LaunchLine {
  std::vector<std::string> args;
  base::Environment env;
};
LaunchLine own_launch_line();

}  // namespace vemo::services
