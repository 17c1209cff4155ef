/*
 * Turns bytes into lowercase hexadecimal text and draws random tokens from system entropy,
 * reporting a failed getentropy call as the error text for its errno.
 */
#include "base/hex.h"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace vemo::base {

std::string to_hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High nibble first: byte 0xA7 gives 'a' then '7'.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

Result<std::string> generate_random_hex() {
  std::array<unsigned char, 32> bytes{};
  if (getentropy(bytes.data(), bytes.size()) != 0) return fail(os_error_text(errno));
  return to_hex(bytes);
}

}  // namespace vemo::base
