/*
 * Resolves the program's per-user folders through an injected environment lookup. Home comes from
 * HOME, and each XDG base folder comes from its variable or a fallback below home. The
 * application's folders append the identifier, or "logs", to those. Failures travel as Result, and
 * `below` passes a failed parent through unchanged, so a missing or relative HOME fails every
 * folder derived from it with "unknown path". The resource folder is the constructor's override,
 * else a path built from the executable's real location read through /proc/self/exe.
 */
#include "host/paths.h"

#include <cstdlib>
#include <system_error>

namespace vemo::host {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kUnknownPath = "unknown path";

// Joins only on success; for example, a data folder of /home/u/.local/share and identifier "app"
// give /home/u/.local/share/app.
Result<fs::path> below(Result<fs::path> parent, std::string_view child) {
  if (!parent) return parent;
  return *parent / child;
}
}  // namespace

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a NUL-terminated name, which a string_view need not be, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

MacFolders macos_folders(const fs::path& home, std::string_view identifier) {
  const fs::path library = home / "Library";
  return {library / "Logs" / identifier, library / "Application Support" / identifier,
          library / "Caches" / identifier, library / "Preferences" / identifier};
}

PathService::PathService(std::string identifier, EnvLookup env,
                         std::optional<fs::path> resource_dir, std::string program_name)
    : identifier_(std::move(identifier)),
      env_(std::move(env)),
      resource_dir_(std::move(resource_dir)),
      program_name_(std::move(program_name)) {}

Result<fs::path> PathService::home_dir() const {
  auto home = env_("HOME");
  // A relative home would resolve against whatever folder the program was started in.
  if (!home || home->empty() || home->front() != '/') return fail(std::string(kUnknownPath));
  return fs::path(*home);
}

Result<fs::path> PathService::xdg_dir(std::string_view variable,
                                      std::string_view fallback_below_home) const {
  // The XDG rules say a relative value is invalid and must be ignored.
  if (auto value = env_(variable); value && !value->empty() && value->front() == '/') {
    return fs::path(*value);
  }
  auto home = home_dir();
  if (!home) return home;
  return *home / fallback_below_home;
}

Result<fs::path> PathService::app_data_dir() const {
  return below(xdg_dir("XDG_DATA_HOME", ".local/share"), identifier_);
}

Result<fs::path> PathService::app_cache_dir() const {
  return below(xdg_dir("XDG_CACHE_HOME", ".cache"), identifier_);
}

Result<fs::path> PathService::user_config_dir() const {
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}

Result<fs::path> PathService::app_config_dir() const {
  return below(user_config_dir(), identifier_);
}

Result<fs::path> PathService::app_log_dir() const {
  return below(app_data_dir(), "logs");
}

Result<fs::path> PathService::resource_dir() const {
  if (resource_dir_) return *resource_dir_;
  return executable_resource_dir(program_name_);
}

Result<fs::path> executable_resource_dir(std::string_view program_name) {
  // Without a name the folder would be lib/ itself, shared with every other program there.
  if (program_name.empty()) return fail(std::string(kUnknownPath));
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(std::string(kUnknownPath));
  // For an executable at /usr/bin/vemo and program "vemo", this gives /usr/bin/../lib/vemo,
  // normalized to /usr/lib/vemo without touching the disk.
  return (exe.parent_path() / ".." / "lib" / program_name).lexically_normal();
}

}  // namespace vemo::host
