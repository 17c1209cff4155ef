#pragma once
// Reading the page's numbers: JSON from the page parses whole numbers as unsigned, values built in
// the program as signed; both count when they are whole and not negative.
#include <nlohmann/json.hpp>

namespace vemo::host::builtins {

inline bool is_whole(const nlohmann::json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
}

}  // namespace vemo::host::builtins
