/*
 * Splits an address into a lower-cased scheme and host, the port text and the path; permission
 * patterns go through the same split. It returns nothing for a missing scheme, no "//" authority,
 * user information, an empty host or a port with a non-digit that is not '*'.
 */
#include "config/url_pattern.h"

#include <algorithm>

namespace vemo::config {
namespace {

// Lowers ASCII letters only, whatever the locale.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return out;
}

}  // namespace

std::optional<UrlParts> split_url(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  // "http://127.0.0.1:80@elsewhere/" is a page at "elsewhere": refuse to guess.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  // The port colon must follow any ']': "[::1]:8080" gives host "[::1]" and port "8080", while
  // "[::1]" alone has no port.
  const size_t bracket = authority.rfind(']');
  const size_t port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos &&
      (bracket == std::string_view::npos || port_colon > bracket)) {
    parts.host = lower(authority.substr(0, port_colon));
    parts.port = std::string(authority.substr(port_colon + 1));
  } else {
    parts.host = lower(authority);
  }
  if (parts.host.empty()) return std::nullopt;
  // A '*' lets a pattern's port such as "*" through; an empty port passes the digit test.
  const bool pattern_port = parts.port.find('*') != std::string::npos;
  if (!pattern_port &&
      !std::ranges::all_of(parts.port, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  rest.remove_prefix(authority_end);
  const size_t path_end = std::min(rest.find_first_of("?#"), rest.size());
  parts.path = std::string(rest.substr(0, path_end));
  if (parts.path.empty()) parts.path.push_back('/');
  return parts;
}

}  // namespace vemo::config
