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

namespace fs = std::filesystem;

// Reads one environment variable; tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_environment();

struct MacFolders {
  fs::path logs;    // ~/Library/Logs/<id>
  fs::path data;    // ~/Library/Application Support/<id>
  fs::path cache;   // ~/Library/Caches/<id>
  fs::path config;  // ~/Library/Preferences/<id>
};
MacFolders macos_folders(const fs::path& home, std::string_view identifier);

class PathService {
 public:
  // `resource_dir` overrides the folder found next to the executable (tests use it).
  PathService(std::string identifier, EnvLookup env = process_environment(),
              std::optional<fs::path> resource_dir = std::nullopt);

  Result<fs::path> home_dir() const;
  // ${XDG_DATA_HOME:-~/.local/share}/<id>
  Result<fs::path> app_data_dir() const;
  // ${XDG_CACHE_HOME:-~/.cache}/<id>
  Result<fs::path> app_cache_dir() const;
  // ${XDG_CONFIG_HOME:-~/.config}/<id>
  Result<fs::path> app_config_dir() const;
  // ${XDG_CONFIG_HOME:-~/.config}, where autostart entries live
  Result<fs::path> user_config_dir() const;
  // <data folder>/logs
  Result<fs::path> app_log_dir() const;
  // <folder of the real executable>/../lib/vemo-agent
  Result<fs::path> resource_dir() const;

  const std::string& identifier() const { return identifier_; }

 private:
  Result<fs::path> xdg_dir(std::string_view variable, std::string_view fallback_below_home) const;

  std::string identifier_;
  EnvLookup env_;
  std::optional<fs::path> resource_dir_;
};

}  // namespace vemo::host
