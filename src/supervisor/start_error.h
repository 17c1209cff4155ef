#pragma once
// How a server start can end without a server: it failed (the text is the user's), or a quit was
// requested while it was under way, which is no failure and gets no report.
#include <expected>
#include <string>

namespace vemo::supervisor {

struct StartError {
  enum class Kind { Failed, QuitRequested };
  Kind kind = Kind::Failed;
  std::string message;  // for Failed: what the startup failure report shows

  static StartError failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  static StartError quit_requested() { return {Kind::QuitRequested, "quit requested"}; }
  bool is_quit_request() const { return kind == Kind::QuitRequested; }
};

template <class T>
using StartResult = std::expected<T, StartError>;

inline std::unexpected<StartError> start_failed(std::string message) {
  return std::unexpected(StartError::failed(std::move(message)));
}
inline std::unexpected<StartError> start_quit() {
  return std::unexpected(StartError::quit_requested());
}

}  // namespace vemo::supervisor
