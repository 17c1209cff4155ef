#pragma once
// Replacing the installed bundle (<bundle>/bin/vemo-agent, <bundle>/lib/...) with an unpacked
// update so that at every instant the bundle's path holds one complete bundle, old or new.
#include <filesystem>

#include "base/result.h"
#include "services/updater/unpack.h"

namespace vemo::updater {

// The bundle folder of the program at `executable`: the parent of its "bin" folder.
[[nodiscard]] Result<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

// Whether this user may replace `bundle`: it must belong to this user (a copy installed by the
// system's package manager is that manager's to update) and its parent folder must take new
// entries. Checked before anything is downloaded.
[[nodiscard]] Status check_replaceable(const std::filesystem::path& bundle);

// A new empty folder beside `bundle`, for a download or an unpacked update.
[[nodiscard]] Result<std::filesystem::path> make_sibling_dir(const std::filesystem::path& bundle,
                                                             std::string_view purpose);

// Unpacks the archive on `fd` beside `bundle`, checks that it holds the program, and swaps it in.
// The old bundle stays in place until the swap has succeeded and is removed afterwards; on any
// failure the installed bundle is untouched and the unpacked folder is removed.
[[nodiscard]] Status install_archive(int fd, const std::filesystem::path& bundle,
                                     const UnpackLimits& limits);

}  // namespace vemo::updater
