#include "base/url_host.h"

#include "base/url_error.h"
#include "base/url_idna.h"
#include "base/url_ip.h"
#include "base/url_percent.h"
#include "base/url_utf8.h"

namespace vemo::url::detail {
namespace {

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::expected<void, std::string> parse_opaque_host(std::string_view input, std::string& out) {
  for (unsigned char c : input) {
    if (is_forbidden_host_code_point(c)) return error::fail(error::kInvalidDomainCharacter);
  }
  percent_encode(out, input, EncodeSet::kC0Control);
  return {};
}

// Checks the ASCII domain already appended at out[start..] and turns it into an IPv4 address when
// its last label is a number.
std::expected<void, std::string> finish_domain(std::string& out, size_t start) {
  const std::string_view domain = std::string_view(out).substr(start);
  for (unsigned char c : domain) {
    if (is_forbidden_domain_code_point(c)) return error::fail(error::kInvalidDomainCharacter);
  }
  if (!ends_in_a_number(domain)) return {};
  const auto address = parse_ipv4(domain);
  if (!address) return error::fail(error::kInvalidIpv4);
  out.resize(start);
  serialize_ipv4(out, *address);
  return {};
}

}  // namespace

std::expected<void, std::string> parse_host(std::string_view input, bool special,
                                            std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return error::fail(error::kInvalidIpv6);
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return error::fail(error::kInvalidIpv6);
    out += '[';
    serialize_ipv6(out, *address);
    out += ']';
    return {};
  }
  if (!special) return parse_opaque_host(input, out);

  const size_t start = out.size();
  // Nearly every host is plain ASCII without escapes; IDNA would only lowercase it.
  bool plain = true;
  for (unsigned char c : input) plain = plain && c < 0x80 && c != '%';
  if (plain) {
    for (char c : input) out += ascii_lower(c);
    return finish_domain(out, start);
  }

  std::string domain = percent_decode(input);
  if (!is_valid_utf8(domain)) domain = repair_utf8(domain);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::unexpected(std::move(ascii.error()));
  out += *ascii;
  return finish_domain(out, start);
}

}  // namespace vemo::url::detail
