#pragma once
// The preference writer shared by the program's small JSON files: two-space indentation, members
// in ascending byte order of their keys, ": " between key and value, no trailing newline.
#include <nlohmann/json.hpp>
#include <string>

#include "base/pref_json.h"
#include "base/result.h"

namespace vemo::base {

// Numbers are written with the text they carry. Fails on a string that is not UTF-8.
Result<std::string> serialize_preferences(const PrefValue& value);

// The same layout for a document built with nlohmann::json (a number is written as that library
// writes it).
Result<std::string> serialize_preferences(const nlohmann::json& value);

}  // namespace vemo::base
