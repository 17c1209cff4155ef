#pragma once
// The page's theme choice: stored for the next window build and applied to the main window now.
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"

namespace vemo::host {
class App;
}

namespace vemo::native_prefs {

inline constexpr std::string_view kThemeRefusal = "theme must be \"light\" or \"dark\"";

// Command "set_ui_theme": null, the refusal above, or the write's error (the window is then left
// as it was).
Result<nlohmann::json> set_ui_theme(host::App& app, std::string_view theme);

}  // namespace vemo::native_prefs
