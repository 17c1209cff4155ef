#include "base/url_utf8.h"

#include "base/utf8_lossy.h"

#include <cstdint>

namespace vemo::url::detail {
namespace {

// Length of the well-formed sequence at s[i], or 0 when it is ill-formed. On 0, *consumed is how
// many bytes the WHATWG decoder swallows before it emits U+FFFD (never less than 1).
size_t sequence_length(std::string_view s, size_t i, size_t* consumed) {
  const auto lead = static_cast<uint8_t>(s[i]);
  size_t needed = 0;
  uint8_t lower = 0x80;
  uint8_t upper = 0xBF;
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;  // surrogates are not scalar values
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    *consumed = 1;
    return 0;
  }
  for (size_t k = 1; k <= needed; ++k) {
    if (i + k >= s.size()) {
      *consumed = k;
      return 0;
    }
    const auto b = static_cast<uint8_t>(s[i + k]);
    if (b < lower || b > upper) {
      *consumed = k;  // the offending byte starts the next sequence
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  size_t consumed = 0;
  for (size_t i = 0; i < s.size();) {
    if (static_cast<uint8_t>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t len = sequence_length(s, i, &consumed);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string repair_utf8(std::string_view s) {
  return base::lossy_utf8(s);
}

}  // namespace vemo::url::detail
