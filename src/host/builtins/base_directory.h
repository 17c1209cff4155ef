#pragma once
// The folders the page may name ("AppData", "Download", "Temp", ...): the program's own folders
// from the path service, the XDG base folders, and the user's folders from user-dirs.dirs.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/paths.h"

namespace vemo::host::builtins {

// Every name base_directory() knows, in a fixed order.
const std::vector<std::string_view>& base_directory_names();

// The folder `name` stands for; "unknown path" when the environment does not say where it is.
[[nodiscard]] Result<std::filesystem::path> base_directory(const PathService& paths,
                                                           std::string_view name);

// The value of `key` ("XDG_DOWNLOAD_DIR") in the text of a user-dirs.dirs file: "$HOME/..." or
// an absolute path in double quotes, backslash escapes taken; nothing when the key is missing or
// its value is neither.
std::optional<std::string> user_dir_entry(std::string_view file_text, std::string_view key,
                                          std::string_view home);

}  // namespace vemo::host::builtins
