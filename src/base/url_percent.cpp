/*
 * Applies the header's encode sets to whole strings, and turns valid "%XX" triplets back into raw
 * bytes.
 */
#include "base/url_percent.h"

namespace vemo::url::detail {

void percent_encode(std::string& out, std::string_view s, EncodeSet set) {
  size_t run = 0;  // start of the bytes since the last encoded one, copied in one go
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (in_set(c, set)) {
      out.append(s.data() + run, i - run);
      percent_encode_byte(out, c);
      run = i + 1;
    }
  }
  out.append(s.data() + run, s.size() - run);
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A '%' not followed by two hex digits is copied as it is: "%41%zz" gives "A%zz".
    if (s[i] == '%' && i + 2 < s.size() && is_hex_digit(s[i + 1]) && is_hex_digit(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace vemo::url::detail
