#pragma once
// The program's spine: per-launch values, shared state, handlers, the application and its loop.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "host/app.h"
#include "supervisor/login_shell.h"

namespace vemo::app {

using AppFactory = std::function<Result<std::unique_ptr<host::App>>(host::Builder, host::Context)>;

// What the setup step is given by run(): its own copies of the per-launch values.
struct LaunchValues {
  std::string api_token;
  std::string instance_id;
  // Started by the login item ("--autostart" among the arguments).
  bool login_launch = false;
  // Shared by every copy; the last one stops a shell still running.
  std::shared_ptr<supervisor::LoginShellRun> login_shell{};
};

// Makes the per-launch values, registers state and handlers, builds the application with
// `make_app` and runs its event loop; returns the exit code. Fatal errors end the process with 101.
// `arguments` is the command line main() got, the program's path first.
int run(std::vector<std::string> arguments, const AppFactory& make_app);

// The value of VEMO_DESKTOP_API_TOKEN, taken out of this process's environment so that no
// program started later inherits it. Call it before any other thread exists.
std::optional<std::string> take_environment_token();

// The builder run() uses, with the platform services, every handler and the shared state
// installed; an error when a service cannot be registered.
[[nodiscard]] Result<host::Builder> make_builder(const LaunchValues& values);

// Builds the configuration on a thread with an 8 MiB stack, as the generated tables need; a
// thread that cannot be created is fatal at once.
[[nodiscard]] Result<host::Context> create_context();

}  // namespace vemo::app
