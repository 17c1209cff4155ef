#include "app/server_launch.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/socket.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "host/app.h"
#include "native_prefs/ui_prefs.h"

namespace vemo::app {
namespace fs = std::filesystem;
namespace {

// stat follows symbolic links, so a link to a regular file passes, while a missing path or a
// folder fails.
bool is_existing_regular_file(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Accepts only an integer member from 1 to 65535. A value of 0, a negative, 70000, 8080.5 or the
// string "8080" all give nothing, so a bad stored value falls back to the fixed range.
std::optional<uint16_t> preferred_port(const nlohmann::json& prefs) {
  if (!prefs.is_object()) return std::nullopt;
  auto it = prefs.find("serverPort");
  if (it == prefs.end() || !it->is_number_integer()) return std::nullopt;
  // Non-negative and negative integers are read each in their own width before the range test, so
  // a huge unsigned value never wraps into range.
  if (it->is_number_unsigned()) {
    const auto value = it->get<uint64_t>();
    if (value >= 1 && value <= 65535) return static_cast<uint16_t>(value);
    return std::nullopt;
  }
  const auto value = it->get<int64_t>();
  if (value >= 1 && value <= 65535) return static_cast<uint16_t>(value);
  return std::nullopt;
}

// Binds 127.0.0.1:`port`; nothing when the port is taken, an error when the bound port cannot
// be read back.
Result<std::optional<uint16_t>> try_port(uint16_t port) {
  // A failed bind of any kind counts as a taken port. The error itself is dropped so the search
  // moves on to the next candidate.
  auto listener = base::listen_loopback(port);
  if (!listener) return std::optional<uint16_t>();
  // The listener never leaves this function; the caller gets the number alone.
  auto bound = base::local_port(listener->get());
  if (!bound) return fail(bound.error());
  return std::optional<uint16_t>(*bound);
}

// Runs the shell as a login shell so its profile scripts run, then takes PATH from the printed
// environment. A failure to run, a death by signal or a non-zero exit all give an empty string.
std::string login_search_path(const std::string& shell) {
  auto output = base::run_and_capture(shell, {"-l", "-c", "/usr/bin/env"});
  if (!output || !WIFEXITED(output->wait_status) || WEXITSTATUS(output->wait_status) != 0) {
    return "";
  }
  const std::string text = base::lossy_utf8(output->out);
  // The last PATH line wins: a profile may print the environment before changing it.
  size_t end = text.size();
  // Walks the lines backwards, with `end` one past the current line's last byte. For
  // "A=1\nPATH=/x\n", the first pass sees the empty line after the final feed and the next one
  // returns "/x".
  while (end > 0) {
    size_t begin = text.rfind('\n', end - 1);
    begin = begin == std::string::npos ? 0 : begin + 1;
    std::string_view line(text.data() + begin, end - begin);
    // A carriage return left by CRLF output is dropped before the prefix test.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("PATH=")) return std::string(line.substr(5));
    // A `begin` of 0 means the first line was just checked; stepping `end` below it would
    // underflow.
    if (begin == 0) break;
    end = begin - 1;
  }
  return "";
}

}  // namespace

// The runtime and the server folder both hang off `resource_dir`, and the entry script sits inside
// the server folder.
ServerFiles server_files(const fs::path& resource_dir) {
  const fs::path server_dir = resource_dir / kServerRelativePath;
  return {resource_dir / kRuntimeRelativePath, server_dir, server_dir / kEntryScriptName};
}

// Candidates are tried in order: the stored preference when it is valid, then every port of the
// fixed range. A preferred port that also lies in the range is simply tried twice.
Result<uint16_t> choose_server_port(const host::App& app) {
  std::vector<uint16_t> candidates;
  if (auto preferred = preferred_port(native_prefs::read_ui_prefs(app))) {
    candidates.push_back(*preferred);
  }
  for (unsigned port = kFirstFixedPort; port <= kLastFixedPort; ++port) {
    candidates.push_back(static_cast<uint16_t>(port));
  }
  for (uint16_t candidate : candidates) {
    auto port = try_port(candidate);
    // Only a failure to read the bound port back aborts the search; a refused bind just moves on
    // to the next candidate.
    if (!port) return fail(port.error());
    if (*port) {
      native_prefs::remember_server_port(app, **port);
      return **port;
    }
  }
  // When the whole range is taken, port 0 lets the system pick a free port, and its listener is
  // released before the number is stored and returned.
  auto listener = base::listen_loopback(0);
  if (!listener) return fail(listener.error());
  auto port = base::local_port(listener->get());
  if (!port) return fail(port.error());
  listener->reset();
  native_prefs::remember_server_port(app, *port);
  return *port;
}

// A SHELL value that is not valid UTF-8 is ignored in favour of /bin/sh.
std::optional<std::string> login_shell_path(const fs::path& runtime, const host::EnvLookup& env) {
  std::string shell = "/bin/sh";
  if (auto value = env("SHELL");
      value && g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr)) {
    shell = *value;
  }
  // The login shell runs before the runtime checks below, so it runs even when nothing ends up
  // being returned.
  const std::string login_path = login_search_path(shell);

  // A bare file name has no folder to put first, so no search path is built for it.
  if (!runtime.has_parent_path()) return std::nullopt;
  const std::string runtime_dir = runtime.parent_path().string();
  // A folder name holding the separator cannot be put into a search path.
  if (runtime_dir.find(':') != std::string::npos) return std::nullopt;
  // For the runtime "/opt/app/bin/node" the result is "/opt/app/bin:" followed by the login PATH.
  return runtime_dir + ":" + login_path;
}

// Each key set here replaces an inherited value of the same name. PATH is replaced only when a
// search path could be built; otherwise the inherited one passes through.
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

Result<LaunchedServer> launch_server(const host::App& app, const std::string& api_token,
                                     const std::string& instance_id) {
  // Every check runs before anything is created, so a missing runtime or entry script fails with
  // no log opened and no port stored.
  auto resource_dir = app.paths().resource_dir();
  if (!resource_dir) return fail(resource_dir.error());
  const ServerFiles files = server_files(*resource_dir);
  if (!is_existing_regular_file(files.runtime)) {
    return fail(fmt::format(
        "Node.js runtime is missing: {} (Linux: set VEMO_DESKTOP_NODE or install 'nodejs')",
        files.runtime.string()));
  }
  if (!is_existing_regular_file(files.entry_script)) {
    return fail(fmt::format("Bundled Next.js server is missing: {}", files.entry_script.string()));
  }

  auto log_dir = app.paths().app_log_dir();
  if (!log_dir) return fail(log_dir.error());
  std::error_code ec;
  fs::create_directories(*log_dir, ec);
  if (ec) return fail(os_error_text(ec.value()));
  const fs::path log_path = *log_dir / kServerLogName;
  // Every launch appends, so the file keeps the output of earlier runs.
  base::UniqueFd out(::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!out) return fail(os_error_text(errno));
  // The duplicate shares the same open file, so stdout and stderr share one append offset and land
  // in one log.
  base::UniqueFd err(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
  if (!err) return fail(os_error_text(errno));

  // The port is chosen only after the log is ready, so a log failure stores no port.
  auto port = choose_server_port(app);
  if (!port) return fail(port.error());

  ServerEnvironmentValues values;
  values.port = *port;
  values.parent_pid = ::getpid();
  values.api_token = api_token;
  values.instance_id = instance_id;
  // A missing cache folder just leaves the compile cache variable unset.
  if (auto cache = app.paths().app_cache_dir()) {
    values.compile_cache_dir = *cache / "node-compile-cache";
  }
  // Without a usable search path, the server inherits this process's PATH.
  values.path = login_shell_path(files.runtime);

  base::SpawnOptions options;
  options.program = files.runtime;
  options.args = {files.entry_script.string()};
  options.working_dir = files.server_dir;
  options.env = server_environment(base::current_environment(), values);
  options.stdout_fd = out.get();
  options.stderr_fd = err.get();
  options.new_process_group = true;
  auto child = base::spawn(options);
  // Only the child keeps the log open from here on (`out` and `err` close either way).
  if (!child) return fail(child.error());
  return LaunchedServer{std::move(*child), *port, log_path};
}

}  // namespace vemo::app
