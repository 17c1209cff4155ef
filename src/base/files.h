#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vemo::base {

// The whole file, or the OS error.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates `path`'s folder with its missing parents (0777 before the umask), then replaces the
// file through a temporary file in the same folder and a rename, so that a crash or a full disk
// leaves either the old content or the new one, never a truncated mix. The new file gets
// 0666 before the umask, like a plain create.
Status write_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace vemo::base
