#include "app/launch_args.h"

#include <glib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "base/hex.h"

namespace vemo::app {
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

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return args;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !is_white_space(g_utf8_get_char(last))) break;
    end = last;
  }
  return {begin, static_cast<size_t>(end - begin)};
}

std::optional<std::string> token_from_environment(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  if (!g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr)) {
    return std::nullopt;
  }
  const std::string_view trimmed = trim_unicode_whitespace(*value);
  if (trimmed.size() < 32) return std::nullopt;
  return std::string(trimmed);
}

Result<std::string> make_api_token(std::optional<std::string_view> environment_value) {
  if (auto token = token_from_environment(environment_value)) return *token;
  return base::generate_random_hex();
}

bool launched_by_autostart(std::span<const std::string> arguments) {
  return std::ranges::any_of(arguments,
                             [](const std::string& a) { return a == kAutostartArgument; });
}

bool launched_by_autostart() {
  return launched_by_autostart(own_arguments());
}

}  // namespace vemo::app
