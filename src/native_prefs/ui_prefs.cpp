#include "native_prefs/ui_prefs.h"

#include <glib.h>

#include "base/files.h"
#include "base/pref_writer.h"
#include "host/app.h"

namespace vemo::native_prefs {

Result<std::filesystem::path> ui_prefs_path(const host::App& app) {
  auto data = app.paths().app_data_dir();
  if (!data) return fail(data.error());
  return *data / "ui-prefs.json";
}

nlohmann::json read_ui_prefs(const host::App& app) {
  const auto empty = nlohmann::json::object();
  auto path = ui_prefs_path(app);
  if (!path) return empty;
  auto text = base::read_file(*path);
  if (!text || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
    return empty;
  }
  auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return empty;
  return parsed;
}

Status write_ui_prefs(const host::App& app, const nlohmann::json& value) {
  auto path = ui_prefs_path(app);
  if (!path) return fail(path.error());
  auto text = base::serialize_preferences(value);
  if (!text) return fail(text.error());
  return base::write_file_atomically(*path, *text);
}

std::optional<std::string> normalize_theme(std::string_view text) {
  if (text == "light" || text == "dark") return std::string(text);
  return std::nullopt;
}

Status update_ui_pref(const host::App& app, std::string_view key, nlohmann::json value) {
  nlohmann::json document = read_ui_prefs(app);
  if (!document.is_object()) document = nlohmann::json::object();
  document[std::string(key)] = std::move(value);
  return write_ui_prefs(app, document);
}

void remember_server_port(const host::App& app, uint16_t port) {
  (void)update_ui_pref(app, "serverPort", port);
}

}  // namespace vemo::native_prefs
