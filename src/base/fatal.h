#pragma once
// Fatal errors: a call of `fatal`, an uncaught exception or std::terminate on any thread. Each
// goes through the installed hook chain once and the process then ends with status 101.
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace vemo::base {

inline constexpr int kFatalExitStatus = 101;

struct FatalInfo {
  // Empty when the thrown value carried no text.
  std::optional<std::string> message;
  // "file:line:column"; empty when the error carries no location.
  std::optional<std::string> location;
};

using FatalHook = std::function<void(const FatalInfo&)>;

// Installs `hook` and returns the one it replaces, which the new hook is expected to call.
// The first hook of the process prints the error to standard error.
FatalHook set_fatal_hook(FatalHook hook);

// Routes uncaught exceptions and std::terminate through the hook chain. Idempotent.
void install_terminate_handler();

[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// The value, or a fatal error "{message}: {error}" located at the caller's line.
template <class T>
T expect(Result<T> value, std::string_view message,
         std::source_location where = std::source_location::current()) {
  if (!value) fatal(std::string(message) + ": " + value.error(), where);
  return std::move(*value);
}

// The stack of the calling thread, one frame a line.
std::string capture_stack_trace();

}  // namespace vemo::base
