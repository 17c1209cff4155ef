/*
 * Trims white space from both ends of UTF-8 text by decoding one code point at a time with GLib,
 * and returns a view into the same buffer.
 */
#include "base/unicode_space.h"

#include <glib.h>

namespace vemo::base {
namespace {

bool is_white_space(gunichar c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  // Steps back one code point at a time; a null from g_utf8_find_prev_char means nothing comes
  // before, which ends the loop. For "  ab " the result is "ab".
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !is_white_space(g_utf8_get_char(last))) break;
    end = last;
  }
  return {begin, static_cast<size_t>(end - begin)};
}

}  // namespace vemo::base
