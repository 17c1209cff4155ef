#pragma once
#include <string>
#include <string_view>

namespace vemo::base {

// `bytes` as UTF-8, each maximal invalid subsequence replaced by one U+FFFD (so a character cut
// at the end of a buffer shows as a single replacement character).
std::string lossy_utf8(std::string_view bytes);

}  // namespace vemo::base
