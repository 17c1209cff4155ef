/*
 * Picks the per-launch API token and detects a login launch: a usable environment value is taken
 * as the token, otherwise random hexadecimal is generated, and the autostart flag is looked for in
 * the arguments.
 */
#include "app/launch_args.h"

#include <glib.h>

#include <algorithm>

#include "base/hex.h"
#include "base/unicode_space.h"

namespace vemo::app {
std::optional<std::string> token_from_environment(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  if (!g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr)) {
    return std::nullopt;
  }
  const std::string_view trimmed = base::trim_unicode_whitespace(*value);
  // The 32 is counted in bytes after trimming, so a 32-byte value with a leading space is still
  // kept, while " " followed by 31 bytes is refused.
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

}  // namespace vemo::app
