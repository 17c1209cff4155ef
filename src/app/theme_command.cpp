/*
 * Checks a theme name, stores the normalized name, then applies it to the main window if that
 * window exists.
 */
#include "app/theme_command.h"

#include "native_prefs/theme.h"
#include "native_prefs/ui_prefs.h"
#include "shell/reveal.h"

namespace vemo::app {

CommandResult set_ui_theme(host::App& app, std::string_view theme) {
  const auto normalized = native_prefs::normalize_theme(theme);
  if (!normalized) return fail(std::string(kThemeRefusal));
  if (auto stored = native_prefs::store_theme(app, *normalized); !stored) {
    return fail(stored.error());
  }
  // A failure to apply the theme is ignored, because the stored value is already saved.
  if (auto window = app.window(shell::kMainWindowLabel)) (void)window->set_theme(normalized);
  // A null JSON value is the success answer.
  return nullptr;
}

CommandResult set_ui_theme_command(const CommandCall& call) {
  return set_ui_theme(call.app(), call.string("theme"));
}

}  // namespace vemo::app
