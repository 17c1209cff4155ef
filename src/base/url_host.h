#pragma once

// The URL Standard's host parser: domains (through IDNA), IPv4, IPv6 and opaque hosts.

#include <expected>
#include <string>
#include <string_view>

namespace vemo::url::detail {

// Appends the serialised host to out. special selects domain parsing; other schemes get an opaque
// host. input must be valid UTF-8 and, for special schemes, not empty.
std::expected<void, std::string> parse_host(std::string_view input, bool special, std::string& out);

}  // namespace vemo::url::detail
