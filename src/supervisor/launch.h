#pragma once
// Launching the bundled background server: its files, "server.log", the search path, the port and
// the environment it gets, in a process group of its own. Starting the process is all this does;
// bring_up.h waits for it and hands it over.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/process.h"
#include "supervisor/login_shell.h"
#include "supervisor/start_error.h"

namespace vemo::host {
class App;
}

namespace vemo::supervisor {

inline constexpr std::string_view kRuntimeRelativePath =
    "resources/Vemo Agent Server.app/Contents/MacOS/node";
inline constexpr std::string_view kServerRelativePath = "resources/server";
inline constexpr std::string_view kEntryScriptName = "desktop-server.cjs";
inline constexpr std::string_view kServerLogName = "server.log";

struct ServerFiles {
  std::filesystem::path runtime;
  std::filesystem::path server_dir;
  std::filesystem::path entry_script;
};
ServerFiles server_files(const std::filesystem::path& resource_dir);

struct LaunchRequest {
  std::string api_token;
  std::string instance_id;
  std::optional<uint16_t> preferred_port;  // the port remembered from the last start
  // Told the chosen port before the server starts, so that the next start prefers it too.
  std::function<void(uint16_t)> remember_port;
  // The login shell started ahead; without it the shell is run here.
  std::shared_ptr<LoginShellRun> login_shell{};
  // Main-thread work that needs the server no more than the server needs it (the window's web
  // engine): run while the login shell started ahead is still running, and again while the
  // readiness wait runs on a thread of its own, so it must do nothing the second time once done.
  // It never holds the server or the readiness wait back.
  std::function<void()> meanwhile{};
};

struct LaunchedServer {
  base::Child child;
  uint16_t port = 0;
  std::filesystem::path log_path;
};

// Resolves the files, opens "server.log", runs the login shell, chooses the port and starts the
// server with the token and the instance identifier in its environment. A failure's text is the
// one the user sees; a quit request during the login shell ends it with nothing started.
[[nodiscard]] StartResult<LaunchedServer> launch_server(const host::App& app,
                                                        const LaunchRequest& request);

struct ServerEnvironmentValues {
  uint16_t port = 0;
  pid_t parent_pid = 0;
  std::string api_token;
  std::string instance_id;
  std::optional<std::filesystem::path> compile_cache_dir;
  std::optional<std::string> path;
};
// `env` with the server's own variables set over it.
base::Environment server_environment(base::Environment env, const ServerEnvironmentValues& values);

}  // namespace vemo::supervisor
