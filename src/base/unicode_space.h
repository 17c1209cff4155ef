#pragma once
#include <string_view>

namespace vemo::base {

// Trims Unicode white space (the White_Space property) from both ends of valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace vemo::base
