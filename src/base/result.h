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

// Hands a failure on to the caller unchanged, or gives the value:
//   auto text = VEMO_TRY(read_file(path));   // in a function returning Result<...> or Status
//   VEMO_TRY(write_file(path, text));         // a Status: a statement
// A statement expression (GCC and Clang): the early return needs a macro, and this keeps each
// use to one line where a hand-written check takes two.
#define VEMO_TRY(...)                                                                   \
  ({                                                                                    \
    auto&& vemo_try_result_ = (__VA_ARGS__);                                            \
    if (!vemo_try_result_) return std::unexpected(std::move(vemo_try_result_).error()); \
    *std::move(vemo_try_result_);                                                       \
  })

// "<description> (os error N)", the wording every OS failure uses.
std::string os_error_text(int error_number);

}  // namespace vemo
