#pragma once

// The fixed failure texts of vemo::url::parse. Callers (and tests) compare against these, so every
// failure of the URL Standard's parser maps onto one of them.

#include <expected>
#include <string>
#include <string_view>

namespace vemo::url::error {

inline constexpr std::string_view kEmptyHost = "empty host";
inline constexpr std::string_view kInvalidIdn = "invalid international domain name";
inline constexpr std::string_view kInvalidPort = "invalid port number";
inline constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
inline constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
inline constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
inline constexpr std::string_view kRelativeWithoutBase = "relative URL without a base";
inline constexpr std::string_view kTooLong = "URLs more than 4 GB are not supported";

inline std::unexpected<std::string> fail(std::string_view text) {
  return std::unexpected(std::string(text));
}

}  // namespace vemo::url::error
