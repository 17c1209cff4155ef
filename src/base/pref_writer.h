#pragma once
// The preference writer shared by the program's small JSON files: two-space indentation, members
// in ascending byte order of their keys, ": " between key and value, no trailing newline.
#include <string>

#include "base/pref_json.h"
#include "base/result.h"

namespace vemo::base {

// Numbers are written with the text they carry. Fails on a string that is not UTF-8.
[[nodiscard]] Result<std::string> serialize_preferences(const PrefValue& value);

}  // namespace vemo::base
