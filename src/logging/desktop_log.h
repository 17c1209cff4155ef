#pragma once
// The desktop log: "desktop.log" in the log folder, one timestamped line per event, rotated to
// "desktop.log.1" once it grows past 256 KiB. Never fails visibly; callable from any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace vemo::host {
class App;
class PathService;
}  // namespace vemo::host

namespace vemo::logging {

inline constexpr uint64_t kRotationThreshold = 262'144;

void desktop_log(const host::App& app, std::string_view message);
void desktop_log(const host::PathService& paths, std::string_view message);

// Appends "{timestamp} {message}\n" to desktop.log in `folder`, creating the folder and rotating
// as needed. Every failure is silent.
void append_log_line(const std::filesystem::path& folder, std::string_view message);

// Creates `folder` with its missing parents (0777 before the umask); an existing folder is fine.
// The error names the folder: "{folder}: {description} (os error N)".
[[nodiscard]] Status create_log_folder(const std::filesystem::path& folder);

// The log folder, created when missing, for whoever writes or shows it (the server's log, the
// folder opener); the path service's message when there is no folder.
[[nodiscard]] Result<std::filesystem::path> ensure_log_folder(const host::PathService& paths);

// The log folder as first resolved by desktop_log; the fatal-error hook writes there.
std::optional<std::filesystem::path> remembered_log_folder();

}  // namespace vemo::logging
