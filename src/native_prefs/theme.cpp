#include "native_prefs/theme.h"

#include "host/app.h"
#include "native_prefs/ui_prefs.h"

namespace vemo::native_prefs {

Result<nlohmann::json> set_ui_theme(host::App& app, std::string_view theme) {
  const auto normalized = normalize_theme(theme);
  if (!normalized) return fail(std::string(kThemeRefusal));
  if (auto written = update_ui_pref(app, "theme", *normalized); !written) {
    return fail(written.error());
  }
  if (auto window = app.window("main")) {
    (void)window->set_theme(*normalized == "dark" ? host::Theme::Dark : host::Theme::Light);
  }
  return nullptr;
}

}  // namespace vemo::native_prefs
