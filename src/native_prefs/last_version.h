#pragma once
// "last-version.json": which version ran last, so that the first start after an upgrade (or a
// downgrade) empties the cache folder before the main window exists.
#include <filesystem>

#include "base/result.h"

namespace vemo::host {
class App;
}

namespace vemo::native_prefs {

[[nodiscard]] Result<std::filesystem::path> last_version_path(const host::App& app);

// Empties the cache folder unless "last-version.json" names exactly the running version. Silent.
void clear_caches_if_version_changed(const host::App& app);

// Writes the running version, replacing whatever was there. Silent.
void record_launched_version(const host::App& app);

}  // namespace vemo::native_prefs
