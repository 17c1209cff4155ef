#pragma once
// The search path the server gets: the runtime's folder, then what the user's login shell sets.
#include <filesystem>
#include <optional>
#include <string>

#include "host/paths.h"

namespace vemo::supervisor {

// The runtime's folder followed by the PATH a login shell of the user's SHELL (else /bin/sh)
// prints; nothing when the entries cannot be joined. The shell's output is read until shortly
// after the shell itself has ended (a background process it started may hold the output open),
// and a quit request ends the wait at once: the caller asks base::quit_requested() then.
std::optional<std::string> login_shell_path(
    const std::filesystem::path& runtime, const host::EnvLookup& env = host::process_environment());

}  // namespace vemo::supervisor
