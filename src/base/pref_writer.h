#pragma once
// The preference writer shared by the program's small JSON files: two-space indentation, members
// in ascending byte order of their keys, ": " between key and value, no trailing newline.
#include <nlohmann/json.hpp>
#include <string>

#include "base/result.h"

namespace vemo::base {

Result<std::string> serialize_preferences(const nlohmann::json& value);

}  // namespace vemo::base
