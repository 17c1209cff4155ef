#pragma once
// What the transfer module does, in its own namespace: the program has functions of the same
// names and signatures (they call these through the module) and must not be mistaken for them.
#include "services/updater/http.h"
#include "services/updater/unpack.h"

namespace vemo::updater::transfer {

[[nodiscard]] Result<std::string> fetch_text(const std::string& url, const FetchLimits& limits);
[[nodiscard]] Status fetch_to_file(const std::string& url, int fd, const FetchLimits& limits,
                                   const FetchProgress& progress);
[[nodiscard]] Status unpack_archive(int fd, const std::filesystem::path& dest,
                                    const UnpackLimits& limits);

}  // namespace vemo::updater::transfer
