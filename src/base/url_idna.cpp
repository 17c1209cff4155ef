#include "base/url_idna.h"

#include <idn2.h>

#include "base/url_error.h"
#include "base/url_percent.h"
#include "base/utf8.h"

// How this differs from UTS #46 ToASCII with the URL Standard's flags (CheckHyphens, STD3 rules and
// VerifyDnsLength off, CheckBidi and CheckJoiners on, non-transitional), and why:
//
// - An all-ASCII domain is only lowercased. Under those flags every ASCII code point is valid and
//   maps to its lower case, so this is exact, except that "xn--" labels are not decoded and
//   checked; the conformance data the shell is held to expects them to pass as they are ("xn--a"
//   stays).
// - Otherwise each label goes to libidn2 on its own: libidn2 always applies the hyphen rules and
//   the DNS length limits, which the Standard turns off. Labels split on the four dots that UTS #46
//   maps to '.', and ASCII labels without "xn--" are lowercased here, so hyphens and lengths only
//   matter within a non-ASCII or "xn--" label. Left over: such a label that starts or ends with '-'
//   or has "--" in positions 3-4, or whose A-label exceeds 63 bytes, still fails.
// - libidn2's non-transitional mode adds IDNA2008's checks, which reject symbols UTS #46 allows
//   (U+2603 snowman, U+2665 heart, ...). Its transitional mode runs only the TR46 mapping and
//   validity checks, and differs from non-transitional processing only on the four deviation
//   characters (U+00DF, U+03C2, ZWNJ, ZWJ), but it skips the Bidi and joiner rules. So a label
//   with none of those four and no right-to-left character goes the transitional way, which is
//   then exact; any other label goes the non-transitional way and keeps IDNA2008's extra limits.
// - libidn2's mapping table predates Unicode 15.1. The change that matters most for lookups, U+1E9E
//   capital sharp s mapping to U+00DF instead of "ss", is applied before the call; code points that
//   15.1 made ignorable (U+180E, U+206B, ...) are still rejected.
// - The Bidi rule is applied per label (libidn2's view), not to every label of a Bidi domain name.

namespace vemo::url::detail {
namespace {

// U+002E, U+3002 ideographic full stop, U+FF0E fullwidth full stop, U+FF61 halfwidth ideographic
// full stop: returns the separator's length at s[i], or 0.
size_t separator_at(std::string_view s, size_t i) {
  if (s[i] == '.') return 1;
  if (i + 2 < s.size()) {
    const std::string_view three = s.substr(i, 3);
    if (three == "\xE3\x80\x82" || three == "\xEF\xBC\x8E" || three == "\xEF\xBD\xA1") return 3;
  }
  return 0;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// The code point at s[i] of valid UTF-8, advancing i past it.
char32_t next_code_point(std::string_view s, size_t& i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// Blocks of right-to-left scripts (Hebrew to Arabic Extended, their presentation forms, and the
// supplementary RTL ranges). Broader than Bidi_Class R/AL/AN, which only sends a few more labels
// the stricter way.
bool is_right_to_left_block(char32_t cp) {
  return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
         (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
         (cp >= 0x1E800 && cp <= 0x1EFFF);
}

bool is_deviation(char32_t cp) {
  return cp == 0x00DF || cp == 0x03C2 || cp == 0x200C || cp == 0x200D;
}

bool needs_nontransitional(std::string_view label) {
  if (starts_with_ace_prefix(label)) return true;  // A-labels are checked as non-transitional
  for (size_t i = 0; i < label.size();) {
    const char32_t cp = next_code_point(label, i);
    if (is_deviation(cp) || is_right_to_left_block(cp)) return true;
  }
  return false;
}

bool idn2_label(std::string_view label, std::string& out) {
  std::string input;
  input.reserve(label.size() + 1);
  for (size_t i = 0; i < label.size(); ++i) {
    if (label.substr(i, 3) == "\xE1\xBA\x9E") {  // U+1E9E, see the note at the top
      input += "\xC3\x9F";
      i += 2;
    } else {
      input += label[i];
    }
  }
  const int flags = needs_nontransitional(input) ? IDN2_NONTRANSITIONAL : IDN2_TRANSITIONAL;
  uint8_t* result = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()), &result, flags);
  if (rc != IDN2_OK) return false;
  out += reinterpret_cast<const char*>(result);
  idn2_free(result);
  return true;
}

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  if (base::is_ascii(domain)) {
    for (char c : domain) out += ascii_lower(c);
  } else {
    size_t start = 0;
    for (size_t i = 0; i <= domain.size();) {
      const size_t sep = i < domain.size() ? separator_at(domain, i) : 1;
      if (sep == 0) {
        ++i;
        continue;
      }
      const std::string_view label = domain.substr(start, i - start);
      if (base::is_ascii(label) && !starts_with_ace_prefix(label)) {
        for (char c : label) out += ascii_lower(c);
      } else if (!idn2_label(label, out)) {
        return error::fail(error::kInvalidIdn);
      }
      if (i < domain.size()) out += '.';
      i += sep;
      start = i;
    }
  }
  if (out.empty()) return error::fail(error::kInvalidIdn);
  return out;
}

}  // namespace vemo::url::detail
