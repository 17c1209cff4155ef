/*
 * Reads and writes the URL Standard's IPv4 and IPv6 host forms. ends_in_a_number decides whether a
 * host must be read as IPv4. parse_ipv4 then splits the host on dots and hands each part to
 * parse_ipv4_number, and the saturated results are range-checked and packed into one 32-bit
 * address. parse_ipv6 fills eight 16-bit pieces, possibly ending in a dotted IPv4 part, and moves
 * the pieces written after "::" to the end. The serializers write the canonical text back.
 */
#include "base/url_ip.h"

#include <charconv>

#include "base/url_percent.h"

namespace vemo::url::detail {
namespace {

// Numbers beyond 2^32 all fail the same way, so saturating here keeps the arithmetic in range.
constexpr uint64_t kSaturated = uint64_t{1} << 40;

// A "0x" or "0X" prefix selects hex, any other leading zero followed by more digits selects octal,
// and anything else is decimal: "0x1F" is 31, "017" is 15, and "08" fails because 8 is not an
// octal digit; an empty part fails.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] | 0x20) == 'x') {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : s) {
    unsigned digit = 0;
    if (radix == 16 && is_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kSaturated) value = kSaturated;
  }
  return value;  // "0x" alone is zero
}

}  // namespace

bool ends_in_a_number(std::string_view host) {
  // One trailing dot is ignored, but "." alone has no label and is not a number.
  if (!host.empty() && host.back() == '.') {
    if (host.size() == 1) return false;
    host.remove_suffix(1);
  }
  const size_t dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  // All-digit labels count even when parsing them would fail ("09" as octal), so such hosts go to
  // parse_ipv4 and fail there.
  for (char c : last) digits = digits && is_ascii_digit(c);
  return digits || parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view host) {
  if (!host.empty() && host.back() == '.' && host.size() > 1) host.remove_suffix(1);
  uint64_t numbers[4];
  size_t count = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = host.find('.', start);
    const std::string_view part =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A fifth part fails before it is parsed; an empty part, as in "1..2", fails in
    // parse_ipv4_number.
    if (count == 4) return std::nullopt;
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const uint64_t last = numbers[count - 1];
  // The last part fills every byte the earlier parts leave: with three parts it must be below
  // 2^16, so "1.2.3" becomes 1<<24 | 2<<16 | 3, which is 1.2.0.3.
  if (last >= (uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  uint64_t address = last;
  for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(address);
}

void serialize_ipv4(std::string& out, uint32_t a) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned octet = (a >> shift) & 0xFF;
    // Decimal without leading zeros: 105 gives '1', then 105/10%10 = '0', then '5'.
    if (octet >= 100) out += static_cast<char>('0' + octet / 100);
    if (octet >= 10) out += static_cast<char>('0' + octet / 10 % 10);
    out += static_cast<char>('0' + octet % 10);
    if (shift) out += '.';
  }
}

// Follows the Standard's IPv6 parser step by step: the corner cases (embedded IPv4, where "::"
// may appear, leading zeros in the dotted part) are where hand-rolled parsers usually differ.
std::optional<Ipv6Address> parse_ipv6(std::string_view in) {
  Ipv6Address address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  const size_t n = in.size();
  auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };

  // A leading ':' must be "::". Piece 0 stays as the zero the "::" stands for, and compress marks
  // index 1, where the following pieces start.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      // A later "::" also skips one piece, which stays zero: "1::2" writes 1 at index 0 and 2 at
      // index 2, with compress 2.
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    // At most four hex digits are read; a fifth reaches the final else and fails.
    while (length < 4 && p < n && is_hex_digit(in[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read start a dotted part, so step back and reread them as decimal; the
      // dotted part needs two free pieces, so piece may be at most 6.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (p >= n || !is_ascii_digit(in[p])) return std::nullopt;
        int v4 = -1;
        while (p < n && is_ascii_digit(in[p])) {
          const int digit = in[p] - '0';
          if (v4 == -1) {
            v4 = digit;
          } else if (v4 == 0) {
            return std::nullopt;
          } else {
            v4 = v4 * 10 + digit;
          }
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        // Two numbers fill one piece: 1 then 2 gives 0x0102.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single ':' at the end, as in "1:", fails.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress) {
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

void serialize_ipv6(std::string& out, const Ipv6Address& a) {
  int compress = -1;
  // Because best starts at 1 and only a strictly longer run replaces it, only runs of two or more
  // zeros are compressed, and of equal runs the first one wins.
  size_t best = 1;
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = static_cast<int>(i);
    }
    i = j == i ? i + 1 : j;
  }
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // The piece before has already written its ':', so one more makes "::"; [1,0,0,0,0,0,0,2]
      // gives "1::2". Jumping to the run's last index lets the loop's increment land just past the
      // run.
      out += i == 0 ? "::" : ":";
      i += static_cast<int>(best) - 1;
      continue;
    }
    char buf[4];
    // to_chars writes lowercase hex without leading zeros, and a 16-bit value needs at most four
    // characters.
    out.append(buf, std::to_chars(buf, buf + sizeof buf, a[i], 16).ptr);
    if (i != 7) out += ':';
  }
}

}  // namespace vemo::url::detail
