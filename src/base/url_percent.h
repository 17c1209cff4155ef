#pragma once

// The URL Standard's percent-encode sets and percent-decoding.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vemo::url::detail {

enum class EncodeSet : uint8_t {
  kC0Control,  // opaque paths and opaque hosts
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kCount,
};

// Every set holds the C0 controls, DEL and all non-ASCII bytes; these are what each one adds.
// They do not nest (the query set lacks the fragment set's backquote), so each is spelled out.
inline constexpr std::string_view kSetExtras[] = {
    "",                       // C0 control
    " \"<>`",                 // fragment
    " \"#<>",                 // query
    " \"#<>'",                // special-query
    " \"#<>?^`{}",            // path
    " \"#<>?^`{}/:;=@[\\]|",  // userinfo
};

constexpr std::array<uint8_t, 256> build_encode_table() {
  std::array<uint8_t, 256> t{};
  for (unsigned s = 0; s < static_cast<unsigned>(EncodeSet::kCount); ++s) {
    const auto bit = static_cast<uint8_t>(1u << s);
    for (unsigned c = 0; c < 256; ++c) {
      if (c < 0x20 || c > 0x7E) t[c] |= bit;
    }
    for (char c : kSetExtras[s]) t[static_cast<unsigned char>(c)] |= bit;
  }
  return t;
}

inline constexpr std::array<uint8_t, 256> kEncodeTable = build_encode_table();

inline bool in_set(unsigned char c, EncodeSet set) {
  return (kEncodeTable[c] >> static_cast<unsigned>(set)) & 1;
}

inline void percent_encode_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char triplet[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
  out.append(triplet, 3);
}

// Appends s, whose multi-byte sequences must be valid UTF-8. Encoding valid UTF-8 byte by byte
// gives what the Standard's per-code-point UTF-8 percent-encoding gives.
void percent_encode(std::string& out, std::string_view s, EncodeSet set);

std::string percent_decode(std::string_view s);

inline bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

inline bool is_ascii_alpha(char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

inline bool is_hex_digit(char c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

inline int hex_value(char c) {
  return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}

}  // namespace vemo::url::detail
