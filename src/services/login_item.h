#pragma once
// The login item's files, as pure functions: the XDG autostart entry this build writes, and the
// launchd property list of the macOS build, kept so that its form stays checkable.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vemo::services::login_item {

inline constexpr std::string_view kLaunchArgument = "--autostart";

// One argument of a Desktop Entry "Exec" value: quoted when it holds a reserved character, with
// the quoting rule's escapes, then the general string escapes, and "%" doubled (it starts field
// codes). An error for text that is not UTF-8 or holds a control character no entry can carry.
[[nodiscard]] Result<std::string> exec_argument(std::string_view argument);

// "<folder>/autostart/<name>.desktop" below the user's configuration folder.
std::filesystem::path autostart_entry_path(const std::filesystem::path& config_dir,
                                           std::string_view name);

// The autostart entry: an application named `name` started as `program` followed by
// "--autostart", shown with the theme icon `icon` when one is given.
[[nodiscard]] Result<std::string> autostart_entry(std::string_view name,
                                                  const std::filesystem::path& program,
                                                  std::string_view icon = {});

// Whether an autostart entry's text keeps the login item on: the desktop's own settings turn one
// off with "Hidden=true" or "X-GNOME-Autostart-enabled=false" rather than removing it.
bool entry_enabled(std::string_view text);

// ~/Library/LaunchAgents/<name>.plist
std::filesystem::path launch_agent_path(const std::filesystem::path& home, std::string_view name);

// The launch agent's property list: Label, AssociatedBundleIdentifiers (empty), ProgramArguments
// (`program`, then `arguments`) and RunAtLoad (true), in this order. An error for text that XML
// cannot carry (not UTF-8, or a control character).
[[nodiscard]] Result<std::string> launch_agent_plist(std::string_view label,
                                                     const std::filesystem::path& program,
                                                     std::span<const std::string_view> arguments);

}  // namespace vemo::services::login_item
