/*
 * Keeps a small JSON file naming the version that ran last. clear_caches_if_version_changed
 * compares it with the running version and empties the cache folder on a mismatch or any read
 * failure. record_launched_version overwrites the file, so it must run after the check, or the
 * check would always match.
 */
#include "native_prefs/last_version.h"

#include "base/files.h"
#include "base/pref_json.h"
#include "base/pref_writer.h"
#include "host/app.h"
#include "native_prefs/cache.h"

namespace vemo::native_prefs {

Result<std::filesystem::path> last_version_path(const host::App& app) {
  return VEMO_TRY(app.paths().app_data_dir()) / "last-version.json";
}

void clear_caches_if_version_changed(const host::App& app) {
  if (auto path = last_version_path(app)) {
    if (auto text = base::read_file(*path)) {
      if (auto stored = base::parse_pref_json(*text)) {
        const base::PrefValue* version = stored->find("version");
        // Only a string equal byte for byte returns early. A missing file, invalid JSON or a
        // numeric version all fall through to the clearing.
        if (version && version->is_string() && version->text == app.config().version_text) return;
      }
    }
  }
  (void)clear_runtime_caches(app);
}

void record_launched_version(const host::App& app) {
  auto path = last_version_path(app);
  if (!path) return;
  base::PrefValue document = base::PrefValue::object();
  document.set("version", base::PrefValue::string(app.config().version_text));
  auto text = base::serialize_preferences(document);
  if (!text) return;
  (void)base::write_file_atomically(*path, *text);
}

}  // namespace vemo::native_prefs
