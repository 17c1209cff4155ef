#pragma once

// The URL Standard works on Unicode scalar values; the parser works on UTF-8 bytes and so first
// turns whatever it is given into valid UTF-8, the way a browser's UTF-8 decoder would.

#include <string>
#include <string_view>

namespace vemo::url::detail {

bool is_valid_utf8(std::string_view s);

// Replaces each ill-formed sequence with U+FFFD following the WHATWG Encoding Standard's decoder
// (one replacement per maximal invalid subpart), so that "\xF0\x9F" and "\xED\xA0\x80" come out as
// browsers show them. A byte order mark is kept, as "UTF-8 decode without BOM" keeps it.
std::string repair_utf8(std::string_view s);

inline bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace vemo::url::detail
