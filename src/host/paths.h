#pragma once
// Where the program's files live. On Linux the per-application folders follow the XDG base
// directories; the macOS layout is kept as a pure function so its rules stay checkable.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vemo::host {

// Reads one environment variable; tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_environment();

struct MacFolders {
  std::filesystem::path logs;    // ~/Library/Logs/<id>
  std::filesystem::path data;    // ~/Library/Application Support/<id>
  std::filesystem::path cache;   // ~/Library/Caches/<id>
  std::filesystem::path config;  // ~/Library/Preferences/<id>
};
MacFolders macos_folders(const std::filesystem::path& home, std::string_view identifier);

// <folder of the real executable>/../lib/<program_name>: where an installed copy, the bundle and
// an unpacked package keep the program's resources and helpers.
[[nodiscard]] Result<std::filesystem::path> executable_resource_dir(std::string_view program_name);

class PathService {
 public:
  // `resource_dir` overrides the folder found next to the executable (tests use it); without it
  // `program_name` names that folder, and without either there is no resource folder.
  PathService(std::string identifier, EnvLookup env = process_environment(),
              std::optional<std::filesystem::path> resource_dir = std::nullopt,
              std::string program_name = {});

  [[nodiscard]] Result<std::filesystem::path> home_dir() const;
  // ${XDG_DATA_HOME:-~/.local/share}/<id>
  [[nodiscard]] Result<std::filesystem::path> app_data_dir() const;
  // ${XDG_CACHE_HOME:-~/.cache}/<id>
  [[nodiscard]] Result<std::filesystem::path> app_cache_dir() const;
  // ${XDG_CONFIG_HOME:-~/.config}/<id>
  [[nodiscard]] Result<std::filesystem::path> app_config_dir() const;
  // ${XDG_CONFIG_HOME:-~/.config}, where autostart entries live
  [[nodiscard]] Result<std::filesystem::path> user_config_dir() const;
  // <data folder>/logs
  [[nodiscard]] Result<std::filesystem::path> app_log_dir() const;
  // <folder of the real executable>/../lib/<program name>
  [[nodiscard]] Result<std::filesystem::path> resource_dir() const;

  const std::string& identifier() const { return identifier_; }

  // An XDG base folder: `variable` when it holds an absolute path, else the fallback below home.
  [[nodiscard]] Result<std::filesystem::path> xdg_dir(std::string_view variable,
                                                      std::string_view fallback_below_home) const;
  // One variable of the environment the service was made with.
  std::optional<std::string> variable(std::string_view name) const { return env_(name); }

 private:
  std::string identifier_;
  EnvLookup env_;
  std::optional<std::filesystem::path> resource_dir_;
  std::string program_name_;
};

}  // namespace vemo::host
