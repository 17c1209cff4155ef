#pragma once
// "ui-prefs.json" in the data folder: what the native side must know before the page loads (the
// window theme and the server's last port). Every reader reads the file again; nothing is cached.
// Each write changes one member and keeps every other member exactly as it was.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/types.h"
#include "native_prefs/ui_prefs_document.h"

namespace vemo::host {
class App;
}

namespace vemo::native_prefs {

[[nodiscard]] Result<std::filesystem::path> ui_prefs_path(const host::App& app);

// The file's preferences; a file that is missing or unreadable (not a regular file, too big, not
// UTF-8, not JSON) has none. Never fails.
UiPrefs load_ui_prefs(const host::App& app);

// Stores "theme"; the error is the write's (the OS error, or "unknown path" without a home).
[[nodiscard]] Status store_theme(const host::App& app, host::Theme theme);

// Stores "serverPort"; silent on failure.
void remember_server_port(const host::App& app, uint16_t port);

}  // namespace vemo::native_prefs
