#include "native_prefs/last_version.h"

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/pref_writer.h"
#include "host/app.h"
#include "native_prefs/cache.h"

namespace vemo::native_prefs {

Result<std::filesystem::path> last_version_path(const host::App& app) {
  auto data = app.paths().app_data_dir();
  if (!data) return fail(data.error());
  return *data / "last-version.json";
}

void clear_caches_if_version_changed(const host::App& app) {
  if (auto path = last_version_path(app)) {
    if (auto text = base::read_file(*path)) {
      auto stored = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
      if (stored.is_object()) {
        auto version = stored.find("version");
        if (version != stored.end() && version->is_string() &&
            version->get_ref<const std::string&>() == app.config().version_text) {
          return;
        }
      }
    }
  }
  (void)clear_runtime_caches(app);
}

void record_launched_version(const host::App& app) {
  auto path = last_version_path(app);
  if (!path) return;
  auto text =
      base::serialize_preferences(nlohmann::json::object({{"version", app.config().version_text}}));
  if (!text) return;
  (void)base::write_file_atomically(*path, *text);
}

}  // namespace vemo::native_prefs
