#pragma once

// The URL Standard's special schemes and their default ports.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vemo::url::detail {

struct SchemeInfo {
  bool special = false;
  bool file = false;
  std::optional<uint16_t> default_port;
};

// scheme must be lowercase.
inline SchemeInfo scheme_info(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return {true, false, 80};
  if (scheme == "https" || scheme == "wss") return {true, false, 443};
  if (scheme == "ftp") return {true, false, 21};
  if (scheme == "file") return {true, true, std::nullopt};
  return {};
}

}  // namespace vemo::url::detail
