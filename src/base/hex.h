#pragma once
#include <span>
#include <string>

#include "base/result.h"

namespace vemo::base {

// Each byte as two lowercase hexadecimal digits, first byte first.
std::string to_hex(std::span<const unsigned char> bytes);

// 32 bytes of system entropy (getentropy) as 64 lowercase hexadecimal characters.
[[nodiscard]] Result<std::string> generate_random_hex();

}  // namespace vemo::base
