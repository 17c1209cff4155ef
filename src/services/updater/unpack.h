#pragma once
// Unpacks a release archive (.tar.gz of the bundle folder) into a fresh folder, taking only what
// belongs in a bundle: regular files, folders and links that stay inside it.
#include <cstdint>
#include <filesystem>

#include "base/result.h"

namespace vemo::updater {

struct UnpackLimits {
  uint64_t max_entry_bytes = uint64_t{1} << 30;
  uint64_t max_total_bytes = uint64_t{4} << 30;
  uint64_t max_entries = 200000;
};

// Unpacks the archive open on `fd` (read from its start) into `dest`, an existing empty folder
// without links in its path. Refuses the whole archive, leaving a partial folder to the caller to
// remove, on an absolute path, a ".." component, a link that leads out of the folder or is
// absolute, a hard link, a device, FIFO or socket, or an entry or total above the limits.
[[nodiscard]] Status unpack_archive(int fd, const std::filesystem::path& dest,
                                    const UnpackLimits& limits);

}  // namespace vemo::updater
