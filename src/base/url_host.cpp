#include "base/url_host.h"

#include <array>
#include <cstdint>

#include "base/url_error.h"
#include "base/url_idna.h"
#include "base/url_ip.h"
#include "base/url_percent.h"
#include "base/utf8.h"

namespace vemo::url::detail {
namespace {

constexpr bool is_forbidden_host_code_point(unsigned char c) {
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

constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Per byte of a special host: whether it ends the plain-ASCII fast path, whether it is a forbidden
// domain code point, and its ASCII lower case; so the common host takes one pass.
enum : uint8_t { kNotPlain = 1, kForbidden = 2 };
struct HostByte {
  uint8_t flags;
  char lower;
};

constexpr std::array<HostByte, 256> build_host_table() {
  std::array<HostByte, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    t[c].flags = static_cast<uint8_t>((c >= 0x80 || c == '%' ? kNotPlain : 0) |
                                      (is_forbidden_domain_code_point(b) ? kForbidden : 0));
    t[c].lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
  }
  return t;
}

constexpr std::array<HostByte, 256> kHostTable = build_host_table();

std::expected<void, std::string> parse_opaque_host(std::string_view input, std::string& out) {
  for (unsigned char c : input) {
    if (is_forbidden_host_code_point(c)) return error::fail(error::kInvalidDomainCharacter);
  }
  percent_encode(out, input, EncodeSet::kC0Control);
  return {};
}

// The ASCII domain at out[start..] has passed the forbidden code point check; it becomes an IPv4
// address when its last label is a number.
std::expected<void, std::string> finish_domain(std::string& out, size_t start) {
  const std::string_view domain = std::string_view(out).substr(start);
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

  // Nearly every host is plain ASCII without escapes, which IDNA would only lowercase.
  const size_t start = out.size();
  uint8_t flags = 0;
  out.resize(start + input.size());
  char* dst = out.data() + start;
  for (size_t i = 0; i < input.size(); ++i) {
    const HostByte& b = kHostTable[static_cast<unsigned char>(input[i])];
    flags |= b.flags;
    dst[i] = b.lower;
  }
  if (!(flags & kNotPlain)) {
    if (flags & kForbidden) return error::fail(error::kInvalidDomainCharacter);
    return finish_domain(out, start);
  }
  out.resize(start);

  std::string domain = percent_decode(input);
  if (!base::is_valid_utf8(domain)) domain = base::lossy_utf8(domain);
  // libidn2 reads C strings, so a decoded NUL would cut the domain short. NUL is a forbidden domain
  // code point that IDNA passes through unchanged (unlike '<' and '>', which NFC can combine with
  // U+0338), so failing here is what the Standard's later check would do.
  if (domain.find('\0') != std::string::npos) return error::fail(error::kInvalidDomainCharacter);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::unexpected(std::move(ascii.error()));
  for (unsigned char c : *ascii) {
    if (kHostTable[c].flags & kForbidden) return error::fail(error::kInvalidDomainCharacter);
  }
  out += *ascii;
  return finish_domain(out, start);
}

}  // namespace vemo::url::detail
