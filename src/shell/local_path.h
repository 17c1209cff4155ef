#pragma once
// One resolution of a path the page sent, so that what is checked is exactly what is handed on.
#include <string>

#include "base/result.h"

namespace vemo::shell::local_path {

// "Path does not exist: {}" with the path as the page sent it.
std::string path_does_not_exist(const std::string& path);

// The absolute form of an existing `path` (links followed for the look-up) whose folders are
// resolved by the kernel, not by text: no "." or ".." and no link among the folders remains, so
// "link/../file" names what the look-up found. The last component is kept as named (a link
// stays a link). Relative paths are taken against the working directory. The result always
// begins with "/", so no program can take it for an option or a URL.
//
// Fails with "Path does not exist: {}" when the path holds a NUL byte, cannot be looked up, or
// its folder cannot be resolved (a deleted working directory, for one).
[[nodiscard]] Result<std::string> resolve_existing(const std::string& path);

// As resolve_existing, for callers that take absolute paths only: an empty path or one that does
// not begin with "/" fails first, with "An absolute path is required".
[[nodiscard]] Result<std::string> resolve_existing_absolute(const std::string& path);

}  // namespace vemo::shell::local_path
