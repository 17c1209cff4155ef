#pragma once
// The window theme's words, as "ui-prefs.json" stores them and the page sends them: exactly
// "light" or "dark", no trimming, no case folding.
#include <optional>
#include <string_view>

#include "host/types.h"

namespace vemo::native_prefs {

std::optional<host::Theme> normalize_theme(std::string_view word);

std::string_view theme_word(host::Theme theme);

}  // namespace vemo::native_prefs
