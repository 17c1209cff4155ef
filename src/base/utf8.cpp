/*
 * Decodes UTF-8 one character at a time and builds validation, lossy repair and character-count
 * truncation on that single step, plus the reverse encoding. decode_utf8 returns either a scalar
 * value with its byte length, or U+FFFD with the length of the maximal invalid subpart.
 * is_valid_utf8, lossy_utf8 and first_chars all advance by those lengths, so they consume input in
 * the same units.
 */
#include "base/utf8.h"

#include <cstdint>

namespace vemo::base {

Utf8Step decode_utf8(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return {lead, 1, true};
  size_t needed = 0;
  char32_t c = 0;
  uint8_t lower = 0x80;
  uint8_t upper = 0xBF;
  // Leads 0x80 to 0xC1 and 0xF5 upward start no well-formed sequence: stray continuations,
  // overlong two-byte forms, or values past U+10FFFF. Each one is a single replacement of length
  // 1.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;  // overlong
    if (lead == 0xED) upper = 0x9F;  // surrogates are not scalar values
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    c = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;  // overlong
    if (lead == 0xF4) upper = 0x8F;  // beyond U+10FFFF
  } else {
    return {kReplacementCharacter, 1, false};
  }
  for (size_t k = 1; k <= needed; ++k) {
    // The missing or offending byte starts the next read.
    if (k >= bytes.size()) return {kReplacementCharacter, k, false};
    const auto b = static_cast<uint8_t>(bytes[k]);
    if (b < lower || b > upper) return {kReplacementCharacter, k, false};
    c = (c << 6) | (b & 0x3F);
    // Only the first continuation byte has the narrowed range; later ones always take 0x80 to
    // 0xBF.
    lower = 0x80;
    upper = 0xBF;
  }
  return {c, needed + 1, true};
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    if (static_cast<uint8_t>(bytes[0]) < 0x80) {
      bytes.remove_prefix(1);
      continue;
    }
    const Utf8Step step = decode_utf8(bytes);
    if (!step.valid) return false;
    bytes.remove_prefix(step.length);
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    size_t valid = 0;
    Utf8Step step;
    // Copy runs of well-formed text as they are.
    while (valid < bytes.size()) {
      step = decode_utf8(bytes.substr(valid));
      if (!step.valid) break;
      valid += step.length;
    }
    out.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    // When the run reaches the end, step still holds the last valid read, and its length must not
    // be skipped again, hence the break.
    if (bytes.empty()) break;
    // Here step is the failed read, so its length is exactly the invalid subpart being replaced.
    append_utf8(out, kReplacementCharacter);
    bytes.remove_prefix(step.length);
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // The byte count follows the value; U+FFFD, for instance, takes the three-byte branch.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Each invalid subpart counts as one character, so the cut never splits a well-formed sequence. A
// count of 0 or an empty text gives an empty view.
std::string_view first_chars(std::string_view text, size_t count) {
  size_t end = 0;
  for (size_t n = 0; n < count && end < text.size(); ++n) {
    end += decode_utf8(text.substr(end)).length;
  }
  return text.substr(0, end);
}

}  // namespace vemo::base
