#include "supervisor/launch.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/files.h"
#include "base/quit_request.h"
#include "base/unique_fd.h"
#include "host/app.h"
#include "supervisor/login_shell.h"
#include "supervisor/port.h"

namespace vemo::supervisor {
namespace fs = std::filesystem;
namespace {

bool is_existing_regular_file(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

ServerFiles server_files(const fs::path& resource_dir) {
  const fs::path server_dir = resource_dir / kServerRelativePath;
  return {resource_dir / kRuntimeRelativePath, server_dir, server_dir / kEntryScriptName};
}

base::Environment server_environment(base::Environment env, const ServerEnvironmentValues& values) {
  if (values.compile_cache_dir) {
    env["VEMO_DESKTOP_COMPILE_CACHE_DIR"] = values.compile_cache_dir->string();
  }
  env["HOSTNAME"] = "127.0.0.1";
  env["PORT"] = std::to_string(values.port);
  env["NODE_ENV"] = "production";
  env["NEXT_TELEMETRY_DISABLED"] = "1";
  env["VEMO_WEB_PARENT_PID"] = std::to_string(values.parent_pid);
  env["VEMO_DESKTOP_API_TOKEN"] = values.api_token;
  env["VEMO_DESKTOP_INSTANCE_ID"] = values.instance_id;
  if (values.path) env["PATH"] = *values.path;
  return env;
}

StartResult<LaunchedServer> launch_server(const host::App& app, const LaunchRequest& request) {
  auto resource_dir = app.paths().resource_dir();
  if (!resource_dir) return start_failed(resource_dir.error());
  const ServerFiles files = server_files(*resource_dir);
  if (!is_existing_regular_file(files.runtime)) {
    return start_failed(fmt::format(
        "Node.js runtime is missing: {} (Linux: set VEMO_DESKTOP_NODE or install 'nodejs')",
        files.runtime.string()));
  }
  if (!is_existing_regular_file(files.entry_script)) {
    return start_failed(
        fmt::format("Bundled Next.js server is missing: {}", files.entry_script.string()));
  }

  auto log_dir = app.paths().app_log_dir();
  if (!log_dir) return start_failed(log_dir.error());
  std::error_code ec;
  fs::create_directories(*log_dir, ec);
  if (ec) return start_failed(fmt::format("{}: {}", log_dir->string(), os_error_text(ec.value())));
  const fs::path log_path = *log_dir / kServerLogName;
  // Every launch appends, so the file keeps the output of earlier runs.
  auto out = base::open_for_append(log_path);
  if (!out) return start_failed(out.error());
  base::UniqueFd err(::fcntl(out->get(), F_DUPFD_CLOEXEC, 0));
  if (!err) return start_failed(fmt::format("{}: {}", log_path.string(), os_error_text(errno)));

  // Only a wait the main thread would spend idle is used: once the server runs, the readiness
  // wait must watch it at once (a server that dies soon after its start is no start failure).
  if (request.meanwhile && request.login_shell && !request.login_shell->finished()) {
    request.meanwhile();
  }

  // The login shell may take a while; the port is chosen after it, so that it is still free
  // when the server binds it.
  ServerEnvironmentValues values;
  values.path = request.login_shell
                    ? join_search_path(files.runtime, request.login_shell->search_path())
                    : login_shell_path(files.runtime);
  if (base::quit_requested()) return start_quit();

  auto port = choose_server_port(request.preferred_port);
  if (!port) return start_failed(port.error());
  if (request.remember_port) request.remember_port(*port);

  values.port = *port;
  values.parent_pid = ::getpid();
  values.api_token = request.api_token;
  values.instance_id = request.instance_id;
  if (auto cache = app.paths().app_cache_dir()) {
    values.compile_cache_dir = *cache / "node-compile-cache";
  }

  base::SpawnOptions options;
  options.program = files.runtime;
  options.args = {files.entry_script.string()};
  options.working_dir = files.server_dir;
  options.env = server_environment(base::current_environment(), values);
  options.stdout_fd = out->get();
  options.stderr_fd = err.get();
  options.new_process_group = true;
  auto child = base::spawn(options);
  // Only the child keeps the log open from here on (`out` and `err` close either way).
  if (!child) return start_failed(fmt::format("{}: {}", files.runtime.string(), child.error()));
  return LaunchedServer{std::move(*child), *port, log_path};
}

}  // namespace vemo::supervisor
