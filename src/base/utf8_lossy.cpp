/*
 * Repairs a byte string into UTF-8 using GLib's validator for the well-formed runs. Each loop
 * copies the valid prefix, then either keeps a NUL byte or replaces one maximal invalid subpart,
 * measured by maximal_subpart, with a single U+FFFD.
 */
#include "base/utf8_lossy.h"

#include <glib.h>

namespace vemo::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How many bytes starting at `p` form the longest prefix of some well-formed sequence (at least 1).
size_t maximal_subpart(const unsigned char* p, size_t available) {
  const unsigned char lead = p[0];
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  size_t taken = 1;
  // Stopping at available makes a sequence cut off by the end of the input count as one subpart;
  // for example, a trailing 0xE2 0x82 returns 2.
  while (taken < length && taken < available) {
    const unsigned char c = p[taken];
    // Only the byte after the lead has the narrowed range, which excludes overlong forms,
    // surrogates and values past U+10FFFF.
    const bool ok = taken == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    if (!ok) break;
    ++taken;
  }
  return taken;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const gchar* end = nullptr;
    g_utf8_validate_len(bytes.data(), bytes.size(), &end);
    const size_t valid = static_cast<size_t>(end - bytes.data());
    out.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    // Without this branch a NUL would reach maximal_subpart, which returns 1 for it, and it would
    // be replaced.
    if (bytes.front() == '\0') {
      // GLib stops at NUL, which is valid UTF-8.
      out.push_back('\0');
      bytes.remove_prefix(1);
      continue;
    }
    const size_t bad =
        maximal_subpart(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    out.append(kReplacement);
    bytes.remove_prefix(bad);
  }
  return out;
}

}  // namespace vemo::base
