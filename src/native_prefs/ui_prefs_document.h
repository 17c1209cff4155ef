#pragma once
// The text of "ui-prefs.json" and what it says, apart from the file: the members the program uses,
// and the document after one member changes (every other member kept exactly as it was).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/pref_json.h"
#include "base/result.h"
#include "host/types.h"

namespace vemo::native_prefs {

// The members the program uses. A member that is missing or of the wrong type (a theme other than
// exactly "light" or "dark", a port that is no integer from 1 to 65535) is absent.
struct UiPrefs {
  std::optional<host::Theme> theme;
  std::optional<uint16_t> server_port;
  bool operator==(const UiPrefs&) const = default;
};

// What a document says; text that is not a JSON object says nothing.
UiPrefs parse_ui_prefs(std::string_view text);

// The document to store after setting `key` to `value`: `current` is the file's text, or nothing
// when it could not be read. Text that is not a JSON object (null, an array, invalid JSON...)
// starts over as an empty object. Fails only when the result cannot be written as JSON text.
[[nodiscard]] Result<std::string> ui_prefs_with_member(std::optional<std::string_view> current,
                                                       std::string_view key, base::PrefValue value);

}  // namespace vemo::native_prefs
