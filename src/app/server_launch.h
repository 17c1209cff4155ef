#pragma once
// Starting the bundled background server: its files, "server.log", the port, the search path
// and the environment it gets, in a process group of its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/process.h"
#include "base/result.h"
#include "host/paths.h"

namespace vemo::host {
class App;
}

namespace vemo::app {

inline constexpr std::string_view kRuntimeRelativePath =
    "resources/Vemo Agent Server.app/Contents/MacOS/node";
inline constexpr std::string_view kServerRelativePath = "resources/server";
inline constexpr std::string_view kEntryScriptName = "desktop-server.cjs";
inline constexpr std::string_view kServerLogName = "server.log";
inline constexpr uint16_t kFirstFixedPort = 38471;
inline constexpr uint16_t kLastFixedPort = 38503;

struct ServerFiles {
  std::filesystem::path runtime;
  std::filesystem::path server_dir;
  std::filesystem::path entry_script;
};
ServerFiles server_files(const std::filesystem::path& resource_dir);

struct LaunchedServer {
  base::Child child;
  uint16_t port = 0;
  std::filesystem::path log_path;
};

// Resolves the files, opens "server.log", chooses the port and starts the server with the token
// and the instance identifier in its environment. The error text is the one the user sees.
Result<LaunchedServer> launch_server(const host::App& app, const std::string& api_token,
                                     const std::string& instance_id);

// The stored "serverPort" if it is an integer from 1 to 65535, then 38471 to 38503, then a port
// the system assigns; the first one that binds on 127.0.0.1 is stored and returned.
Result<uint16_t> choose_server_port(const host::App& app);

// The runtime's folder followed by the PATH a login shell of the user's SHELL (else /bin/sh)
// prints; nothing when the entries cannot be joined.
std::optional<std::string> login_shell_path(
    const std::filesystem::path& runtime, const host::EnvLookup& env = host::process_environment());

struct ServerEnvironmentValues {
  uint16_t port = 0;
  pid_t parent_pid = 0;
  std::string api_token;
  std::string instance_id;
  std::optional<std::filesystem::path> compile_cache_dir;
  std::optional<std::string> path;
};
// `inherited` with the server's own variables set over it.
base::Environment server_environment(base::Environment inherited,
                                     const ServerEnvironmentValues& values);

}  // namespace vemo::app
