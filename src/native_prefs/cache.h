#pragma once
// Emptying the per-application cache folder, which other parts fill (the server's compile cache
// among them), with a count of the bytes that went.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/result.h"

namespace vemo::host {
class App;
}

namespace vemo::native_prefs {

// The total length of the regular files below `path` (a link at `path` itself is followed, links
// below it are not). 0 for anything that cannot be listed.
uint64_t dir_size(const std::filesystem::path& path);

// Removes a folder tree, or a link as a link, and returns the bytes that went. A plain file is
// left alone and counts 0.
uint64_t remove_and_measure(const std::filesystem::path& path);

// Empties the cache folder (never removing the folder itself); 0 when there is none.
uint64_t clear_runtime_caches(const host::App& app);

// Command "clear_app_cache" (blocking: run it on the worker pool): the bytes freed.
[[nodiscard]] Result<nlohmann::json> clear_app_cache(const host::App& app);

}  // namespace vemo::native_prefs
