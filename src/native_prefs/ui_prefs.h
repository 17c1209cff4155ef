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

#include "base/pref_json.h"
#include "base/result.h"
#include "host/types.h"

namespace vemo::host {
class App;
}

namespace vemo::native_prefs {

// The members the program uses. A member that is missing or of the wrong type (a theme other than
// exactly "light" or "dark", a port that is no integer from 1 to 65535) is absent.
struct UiPrefs {
  std::optional<host::Theme> theme;
  std::optional<uint16_t> server_port;
  bool operator==(const UiPrefs&) const = default;
};

Result<std::filesystem::path> ui_prefs_path(const host::App& app);

// What a document says; text that is not a JSON object says nothing.
UiPrefs parse_ui_prefs(std::string_view text);

// The file's preferences; a file that is missing or unreadable (not a regular file, too big, not
// UTF-8, not JSON) has none. Never fails.
UiPrefs load_ui_prefs(const host::App& app);

// The document to store after setting `key` to `value`: `current` is the file's text, or nothing
// when it could not be read. Text that is not a JSON object (null, an array, invalid JSON...)
// starts over as an empty object. Fails only when the result cannot be written as JSON text.
Result<std::string> ui_prefs_with_member(std::optional<std::string_view> current,
                                         std::string_view key, base::PrefValue value);

// Stores "theme"; the error is the write's (the OS error, or "unknown path" without a home).
Status store_theme(const host::App& app, host::Theme theme);

// Stores "serverPort"; silent on failure.
void remember_server_port(const host::App& app, uint16_t port);

// The known members as a JSON object ("serverPort", "theme"), for callers that still read the
// document as JSON. Prefer load_ui_prefs.
nlohmann::json read_ui_prefs(const host::App& app);

}  // namespace vemo::native_prefs
