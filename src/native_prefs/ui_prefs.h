#pragma once
// "ui-prefs.json" in the data folder: what the native side must know before the page loads (the
// window theme and the server's last port). Every reader reads the file again; nothing is cached.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vemo::host {
class App;
}

namespace vemo::native_prefs {

Result<std::filesystem::path> ui_prefs_path(const host::App& app);

// The parsed document, or an empty object when the file is missing, unreadable, not UTF-8 or
// not JSON. Never fails.
nlohmann::json read_ui_prefs(const host::App& app);

Status write_ui_prefs(const host::App& app, const nlohmann::json& value);

// "light" or "dark" exactly; anything else is no theme.
std::optional<std::string> normalize_theme(std::string_view text);

// Stores "serverPort"; silent on failure.
void remember_server_port(const host::App& app, uint16_t port);

// Sets one member and writes the document back, keeping every other member. A document that is
// not an object (null, an array, a number...) starts over as an empty object.
Status update_ui_pref(const host::App& app, std::string_view key, nlohmann::json value);

}  // namespace vemo::native_prefs
