/*
 * Reads and writes ui-prefs.json in the data folder. Each write goes through update_member: it
 * reads the current text, lets ui_prefs_with_member set one key and keep the rest, and replaces
 * the file atomically. load_ui_prefs turns every failure into empty preferences.
 */
#include "native_prefs/ui_prefs.h"

#include "base/files.h"
#include "base/pref_writer.h"
#include "host/app.h"
#include "native_prefs/theme.h"

namespace vemo::native_prefs {
namespace {

Status update_member(const host::App& app, std::string_view key, base::PrefValue value) {
  const std::filesystem::path path = VEMO_TRY(ui_prefs_path(app));
  const auto current = base::read_file(path);
  const std::string text = VEMO_TRY(ui_prefs_with_member(
      current ? std::optional<std::string_view>(*current) : std::nullopt, key, std::move(value)));
  return base::write_file_atomically(path, text);
}

}  // namespace

Result<std::filesystem::path> ui_prefs_path(const host::App& app) {
  return VEMO_TRY(app.paths().app_data_dir()) / "ui-prefs.json";
}

UiPrefs load_ui_prefs(const host::App& app) {
  auto path = ui_prefs_path(app);
  if (!path) return {};
  auto text = base::read_file(*path);
  if (!text) return {};
  return parse_ui_prefs(*text);
}

Status store_theme(const host::App& app, host::Theme theme) {
  return update_member(app, "theme", base::PrefValue::string(std::string(theme_word(theme))));
}

void remember_server_port(const host::App& app, uint16_t port) {
  (void)update_member(app, "serverPort", base::PrefValue::integer(port));
}

}  // namespace vemo::native_prefs
