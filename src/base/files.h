#pragma once
// The small files the program keeps for itself (preferences, the last version, window state):
// read only when they are plain files of a sane size, written whole or not at all.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace vemo::base {

// Far above anything the program writes (a few hundred bytes), far below what would hurt.
inline constexpr size_t kSmallFileLimit = size_t{1024} * 1024;

// The whole file, or why it cannot be had. Only a regular file (a link to one is fine) of at most
// `limit` bytes is read; a FIFO, a device, a folder or a bigger file is an error, and nothing here
// ever waits on a writer or reads without end.
[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path,
                                            size_t limit = kSmallFileLimit);

// Opens `path` for appending, creating it (0666 before the umask) when nothing is there. Only a
// regular file (a link to one is fine) is opened for good: the open never waits for a reader, so
// a FIFO, a device or a folder in that place is an error, as are the cases an open fails on. The
// error names the path. `size`, when given, gets the file's length at the open.
[[nodiscard]] Result<UniqueFd> open_for_append(const std::filesystem::path& path,
                                               uint64_t* size = nullptr);

// Writes all of `data` to `fd`, going on after short writes and interruptions.
[[nodiscard]] Status write_all(int fd, std::string_view data);

// Creates `path`'s folder with its missing parents (0777 before the umask), then replaces the
// file through a temporary file beside it and a rename, so that a crash or a full disk leaves
// either the old content or the new one, never a truncated mix. When `path` is a symbolic link
// the link stays and its target gets the new content. A new file is created as a plain create
// would make it (0666 less the umask or the folder's default ACL); a replaced one keeps its mode.
// Anything at the target that is not a regular file is left alone and reported.
[[nodiscard]] Status write_file_atomically(const std::filesystem::path& path,
                                           std::string_view content);

}  // namespace vemo::base
