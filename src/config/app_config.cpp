/*
 * Checks the compiled-in version text, then copies the build-time constants into the host's
 * AppConfig. The version check runs before any field is copied.
 */
#include "config/app_config.h"

#include <charconv>

#include "config/updater_settings.h"

namespace vemo::config {

// Accepts exactly three unsigned decimal fields joined by dots and keeps none of their values.
// "0.8.9" passes, while "1.2", "1..3", "-1.0.0", "1.2.3-beta" and a field too large for unsigned
// all fail with the same message.
Status parse_version(std::string_view text) {
  unsigned parts[3] = {};
  const char* cursor = text.data();
  const char* end = text.data() + text.size();
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (cursor == end || *cursor != '.') return fail("invalid version: " + std::string(text));
      ++cursor;
    }
    auto [next, ec] = std::from_chars(cursor, end, parts[i]);
    if (ec != std::errc() || next == cursor) return fail("invalid version: " + std::string(text));
    cursor = next;
  }
  if (cursor != end) return fail("invalid version: " + std::string(text));
  return {};
}

Result<AppConfig> make_app_config() {
  VEMO_TRY(parse_version(kVersion));
  return AppConfig{
      .product_name = std::string(kProductName),
      .version_text = std::string(kVersion),
      .identifier = std::string(kBundleIdentifier),
      .program_name = std::string(kProgramName),
      .image_decoder_name = std::string(kImageDecoderName),
      .automation_window_label = std::string(kMainWindowLabel),
      .content_security_policy = std::string(kContentSecurityPolicy),
      .updater = {std::string(kUpdaterEndpoint), std::string(kUpdaterPubkey)},
      .description = std::string(kPackageDescription),
      .authors = std::string(kPackageAuthors),
      .homepage = std::string(kHomepage),
      .copyright = std::string(kCopyright),
      .license = std::string(kLicense),
  };
}

}  // namespace vemo::config
