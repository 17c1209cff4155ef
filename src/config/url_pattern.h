#pragma once
// The parts of an address that permission patterns constrain.
#include <optional>
#include <string>
#include <string_view>

namespace vemo::config {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string port;    // digits, or empty when the address names none
  std::string path;    // "/" at least for hierarchical addresses
};

// Splits "scheme://host[:port][/path][?query][#fragment]". Fails for addresses without an
// authority and for those carrying user information, which no pattern here is meant to match.
std::optional<UrlParts> split_url(std::string_view url);

}  // namespace vemo::config
