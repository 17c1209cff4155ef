#pragma once
// Replacing the installed bundle (<bundle>/bin/vemo-agent, <bundle>/lib/...) with an unpacked
// update so that at every instant the bundle's path holds one complete bundle, old or new.
#include <filesystem>
#include <span>

#include "base/result.h"
#include "services/updater/unpack.h"

namespace vemo::updater {

// The bundle folder of the program at `executable`: the parent of its "bin" folder.
[[nodiscard]] Result<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

// The package manager's query tool, which names the package a file came from.
inline constexpr std::string_view kPackageQuery = "dpkg-query";

// Whether this user may replace `bundle`: it must be a folder of the program's own (nothing in it
// but bin, lib and share: a copy in /usr or /usr/local shares its folder with everything else),
// no package may own its program (a copy the package manager installed is that manager's to
// update; `package_query` is asked, and a system without it has no packages), it must belong to
// this user, and its parent folder must take new entries. Checked before anything is downloaded.
[[nodiscard]] Status check_replaceable(
    const std::filesystem::path& bundle,
    const std::filesystem::path& package_query = std::filesystem::path(kPackageQuery));

// A new empty folder beside `bundle`, for a download or an unpacked update.
[[nodiscard]] Result<std::filesystem::path> make_sibling_dir(const std::filesystem::path& bundle,
                                                             std::string_view purpose);

// Unpacks the archive on `fd` beside `bundle`, checks that it holds the program, gives it the
// installation's own links (`installation_links`, relative to the bundle) that it does not bring,
// and swaps it in. The old bundle stays in place until the swap has succeeded and is removed
// afterwards; on any failure the installed bundle is untouched and the unpacked folder is removed.
[[nodiscard]] Status install_archive(
    int fd, const std::filesystem::path& bundle, const UnpackLimits& limits,
    std::span<const std::filesystem::path> installation_links = {});

}  // namespace vemo::updater
