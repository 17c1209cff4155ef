#pragma once

// IP address hosts as the URL Standard reads and writes them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vemo::url::detail {

using Ipv6Address = std::array<uint16_t, 8>;

// True when the last dot-separated label (ignoring one trailing empty label) is a number in any of
// the IPv4 forms, which makes the whole host an IPv4 address or an error.
bool ends_in_a_number(std::string_view host);

// Accepts every form a browser accepts: 1 to 4 parts, each decimal, octal (leading 0) or hex (0x).
std::optional<uint32_t> parse_ipv4(std::string_view host);
void serialize_ipv4(std::string& out, uint32_t address);

// The text between the brackets.
std::optional<Ipv6Address> parse_ipv6(std::string_view in);
// Without the brackets; compresses the first longest run of two or more zero pieces.
void serialize_ipv6(std::string& out, const Ipv6Address& address);

}  // namespace vemo::url::detail
