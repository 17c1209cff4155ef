/*
 * Maps a theme to and from its stored word. Any other word gives no theme, and every theme except
 * Dark is written as "light".
 */
#include "native_prefs/theme.h"

namespace vemo::native_prefs {

std::optional<host::Theme> normalize_theme(std::string_view word) {
  if (word == "light") return host::Theme::Light;
  if (word == "dark") return host::Theme::Dark;
  return std::nullopt;
}

std::string_view theme_word(host::Theme theme) {
  return theme == host::Theme::Dark ? "dark" : "light";
}

}  // namespace vemo::native_prefs
