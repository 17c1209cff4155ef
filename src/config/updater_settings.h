#pragma once
#include <string_view>

namespace vemo::config {

// The release host's manifest and the minisign key that signs its archives. Builds for another
// release channel replace both.
inline constexpr std::string_view kUpdaterEndpoint =
    "https://releases.vemo.app/desktop/latest.json";
// Placeholder key (base64 of a minisign public key file, 152 characters).
inline constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDVGMEQzQkQ5RjdEMkU0QkYKUldTLzVOTDMyVHNOWH"
    "l"
    "sZ2ZjdWpMMGdVb3ptWE1PWlhYV1Zlc3hrVkJMaEhJV2VKdWZqQ1lBZFQK";

}  // namespace vemo::config
