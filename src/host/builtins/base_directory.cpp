/*
 * Turns a folder name from base_directory_names into a path, from one of three sources: the
 * program's own folders from the PathService, the XDG base folders from environment variables with
 * a default below home, and the user's folders parsed from user-dirs.dirs in the user's config
 * folder. A folder the environment does not locate fails with the shared "unknown path" message,
 * and a name outside the list fails with its own message. user_dir_entry is the parser for one key
 * of user-dirs.dirs, used by user_dir.
 */
#include "host/builtins/base_directory.h"

#include <fmt/format.h>

#include "base/files.h"

namespace vemo::host::builtins {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnknownPath = "unknown path";

// A value that is set but empty or relative counts as unset: TMPDIR="tmp" gives "unknown path"
// just as a missing TMPDIR does.
Result<fs::path> absolute_variable(const PathService& paths, std::string_view name) {
  if (auto value = paths.variable(name); value && !value->empty() && value->front() == '/') {
    return fs::path(*value);
  }
  return fail(std::string(kUnknownPath));
}

// A user folder from user-dirs.dirs; `fallback` below home when the file does not name it.
Result<fs::path> user_dir(const PathService& paths, std::string_view key,
                          std::optional<std::string_view> fallback = std::nullopt) {
  // Home is needed even when the entry turns out absolute, because user_dir_entry gets it to
  // expand "$HOME"; without a home the call fails with home's own error.
  auto home = paths.home_dir();
  if (!home) return home;
  // A missing config folder, an unreadable file or an absent key all lead to the fallback (or
  // failure), never to an error about the file itself.
  if (auto config = paths.user_config_dir()) {
    if (auto text = base::read_file(*config / "user-dirs.dirs")) {
      if (auto entry = user_dir_entry(*text, key, home->string())) return fs::path(*entry);
    }
  }
  if (fallback) return *home / *fallback;
  return fail(std::string(kUnknownPath));
}

// Passes the parent's error through unchanged, so "Font" fails exactly when the XDG data folder
// does.
Result<fs::path> below(Result<fs::path> parent, std::string_view child) {
  if (!parent) return parent;
  return *parent / child;
}

}  // namespace

const std::vector<std::string_view>& base_directory_names() {
  static const std::vector<std::string_view> names = {
      "Audio",      "Cache",   "Config",       "Data",     "LocalData", "Document",
      "Download",   "Picture", "Public",       "Video",    "Resource",  "Temp",
      "AppConfig",  "AppData", "AppLocalData", "AppCache", "AppLog",    "Desktop",
      "Executable", "Font",    "Home",         "Runtime",  "Template"};
  return names;
}

// AppData and AppLocalData name the same folder, as Data and LocalData do below.
Result<fs::path> base_directory(const PathService& paths, std::string_view name) {
  if (name == "AppData" || name == "AppLocalData") return paths.app_data_dir();
  if (name == "AppCache") return paths.app_cache_dir();
  if (name == "AppConfig") return paths.app_config_dir();
  if (name == "AppLog") return paths.app_log_dir();
  if (name == "Resource") return paths.resource_dir();
  if (name == "Home") return paths.home_dir();
  if (name == "Data" || name == "LocalData") return paths.xdg_dir("XDG_DATA_HOME", ".local/share");
  if (name == "Cache") return paths.xdg_dir("XDG_CACHE_HOME", ".cache");
  if (name == "Config") return paths.user_config_dir();
  if (name == "Executable") return paths.xdg_dir("XDG_BIN_HOME", ".local/bin");
  if (name == "Font") return below(paths.xdg_dir("XDG_DATA_HOME", ".local/share"), "fonts");
  if (name == "Runtime") return absolute_variable(paths, "XDG_RUNTIME_DIR");
  if (name == "Temp") {
    auto tmp = absolute_variable(paths, "TMPDIR");
    // Temp never fails: an unset or relative TMPDIR gives "/tmp".
    return tmp ? tmp : fs::path("/tmp");
  }
  // Only the desktop has a fallback in the XDG user-folder rules; the others exist only when the
  // user's configuration names them.
  if (name == "Desktop") return user_dir(paths, "XDG_DESKTOP_DIR", "Desktop");
  if (name == "Document") return user_dir(paths, "XDG_DOCUMENTS_DIR");
  if (name == "Download") return user_dir(paths, "XDG_DOWNLOAD_DIR");
  if (name == "Audio") return user_dir(paths, "XDG_MUSIC_DIR");
  if (name == "Picture") return user_dir(paths, "XDG_PICTURES_DIR");
  if (name == "Public") return user_dir(paths, "XDG_PUBLICSHARE_DIR");
  if (name == "Video") return user_dir(paths, "XDG_VIDEOS_DIR");
  if (name == "Template") return user_dir(paths, "XDG_TEMPLATES_DIR");
  // Only a name that matches none of the above reaches this failure, and it quotes the name.
  return fail(fmt::format("unknown directory \"{}\"", name));
}

std::optional<std::string> user_dir_entry(std::string_view file_text, std::string_view key,
                                          std::string_view home) {
  // Every matching line overwrites this, so a later assignment of the same key replaces an earlier
  // one.
  std::optional<std::string> found;
  size_t start = 0;
  // Lines are cut at each newline; a last line without one ends at the text's end, and `start`
  // then passes the size, which ends the loop.
  while (start < file_text.size()) {
    size_t end = file_text.find('\n', start);
    if (end == std::string_view::npos) end = file_text.size();
    std::string_view line = file_text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The key is matched as a prefix, but the '=' test below requires only blanks after it, so
    // "XDG_DOWNLOAD_DIRX=..." does not match "XDG_DOWNLOAD_DIR".
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);
    std::string value;
    // With home "/home/u", "$HOME/Downloads" starts the value as "/home/u" and the copy loop adds
    // "/Downloads", giving "/home/u/Downloads"; a bare "$HOME" gives home itself.
    if (line.starts_with("$HOME")) {
      line.remove_prefix(5);
      // "$HOMEWORK" is not below home.
      if (!line.empty() && line.front() != '/' && line.front() != '"') continue;
      value = std::string(home);
    } else if (!line.starts_with('/')) {
      continue;
    }
    bool closed = false;
    // Copies up to the first unescaped quote; a backslash makes the next character literal, so \"
    // stays in the value. Anything after the closing quote is ignored.
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') {
        closed = true;
        break;
      }
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    // A value with no closing quote is not taken, and the line is skipped.
    if (!closed) continue;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    // The last assignment wins, as when the file is sourced by a shell.
    found = std::move(value);
  }
  return found;
}

}  // namespace vemo::host::builtins
