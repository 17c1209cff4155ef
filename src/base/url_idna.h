#pragma once

// The URL Standard's "domain to ASCII" (UTS #46 ToASCII, non-strict), done with libidn2.

#include <expected>
#include <string>
#include <string_view>

namespace vemo::url::detail {

// domain must be valid UTF-8 (percent-decoded already). Fails with the "invalid international
// domain name" text; the result may still hold forbidden domain code points for the caller to
// check.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain);

}  // namespace vemo::url::detail
