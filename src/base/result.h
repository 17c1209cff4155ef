#pragma once
// Failures are values: the string is the text a user or the page gets to see.
#include <expected>
#include <string>

namespace vemo {

using Status = std::expected<void, std::string>;

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected(std::move(message));
}

// "<description> (os error N)", the wording every OS failure uses.
std::string os_error_text(int error_number);

}  // namespace vemo
