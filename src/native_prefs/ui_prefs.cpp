#include "native_prefs/ui_prefs.h"

#include "base/files.h"
#include "base/pref_writer.h"
#include "host/app.h"
#include "native_prefs/theme.h"

namespace vemo::native_prefs {
namespace {

Status update_member(const host::App& app, std::string_view key, base::PrefValue value) {
  auto path = ui_prefs_path(app);
  if (!path) return fail(path.error());
  const auto current = base::read_file(*path);
  auto text = ui_prefs_with_member(
      current ? std::optional<std::string_view>(*current) : std::nullopt, key, std::move(value));
  if (!text) return fail(text.error());
  return base::write_file_atomically(*path, *text);
}

}  // namespace

Result<std::filesystem::path> ui_prefs_path(const host::App& app) {
  auto data = app.paths().app_data_dir();
  if (!data) return fail(data.error());
  return *data / "ui-prefs.json";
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
