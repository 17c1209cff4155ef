/*
 * Measures and removes the entries of the application's cache folder. clear_runtime_caches lists
 * the folder and passes each entry to remove_and_measure, which sizes a folder with dir_size
 * before remove_all. It sums the bytes, then tells the app its web caches are gone. Every
 * filesystem call takes an error_code, so a failure lowers the count instead of throwing.
 */
#include "native_prefs/cache.h"

#include <system_error>

#include "host/app.h"

namespace vemo::native_prefs {
namespace fs = std::filesystem;

uint64_t dir_size(const fs::path& path) {
  std::error_code error;
  fs::directory_iterator it(path, error);
  if (error) return 0;
  uint64_t total = 0;
  // An error while advancing stops the walk and keeps the total so far.
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    // symlink_status does not follow links, so a link below the top is neither descended into nor
    // counted.
    const fs::file_status status = it->symlink_status(error);
    if (error) continue;
    if (fs::is_directory(status)) {
      total += dir_size(it->path());
    } else if (fs::is_regular_file(status)) {
      const uintmax_t size = it->file_size(error);
      if (!error) total += size;
    }
  }
  return total;
}

uint64_t remove_and_measure(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error) return 0;
  // A link frees only itself: whatever it points to stays, so none of it counts.
  if (fs::is_symlink(status)) {
    fs::remove(path, error);
    return 0;
  }
  if (!fs::is_directory(status)) return 0;
  const uint64_t before = dir_size(path);
  fs::remove_all(path, error);
  if (!error) return before;
  // When remove_all fails partway, the freed bytes are the size before minus what is left: 500
  // before and 200 after gives 300. A folder that grew gives 0 rather than wrapping around.
  const uint64_t after = dir_size(path);
  return after < before ? before - after : 0;
}

uint64_t clear_runtime_caches(const host::App& app) {
  auto folder = app.paths().app_cache_dir();
  if (!folder) return 0;
  std::error_code error;
  fs::directory_iterator it(*folder, error);
  if (error) return 0;
  uint64_t total = 0;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    total += remove_and_measure(*folder / it->path().filename());
  }
  // The web engine's caches were among what went (WebKit/ in the cache folder).
  app.forget_web_caches();
  return total;
}

Result<nlohmann::json> clear_app_cache(const host::App& app) {
  return nlohmann::json(clear_runtime_caches(app));
}

}  // namespace vemo::native_prefs
