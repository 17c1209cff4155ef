#pragma once
// The one UTF-8 decoder of the program. Ill-formed input is read the way the WHATWG Encoding
// Standard's decoder reads it: each maximal invalid subpart counts as one U+FFFD, so "\xF0\x9F"
// and "\xED\xA0\x80" come out as browsers show them. A byte order mark is an ordinary character.
#include <string>
#include <string_view>

namespace vemo::base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Utf8Step {
  char32_t code_point = kReplacementCharacter;  // U+FFFD when the bytes are ill-formed
  size_t length = 0;                            // bytes read: at least 1 for non-empty input
  bool valid = false;
};

// Reads the character at the start of `bytes` (which must not be empty).
Utf8Step decode_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8, each maximal invalid subpart replaced by one U+FFFD (so a character cut at the
// end of a buffer shows as a single replacement character).
std::string lossy_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

// The longest prefix of `text` that holds at most `count` characters.
std::string_view first_chars(std::string_view text, size_t count);

inline bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace vemo::base
