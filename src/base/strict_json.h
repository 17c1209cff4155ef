#pragma once
// JSON text read with the care the common reader skips: nlohmann::json keeps the last of two
// members with the same name without a word, which hides a malformed message, and copies and
// prints values recursively, so nesting without bound would exhaust a thread's stack later on.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vemo::base {

// Arrays and objects inside one another beyond this many levels make a text unreadable.
inline constexpr size_t kMaxJsonDepth = 256;

// Parses `text`. A member given twice in one object fails with "member `NAME` given twice";
// nesting deeper than kMaxJsonDepth fails too, as does malformed text.
[[nodiscard]] Result<nlohmann::json> parse_json_strict(std::string_view text);

}  // namespace vemo::base
