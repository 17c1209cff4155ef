#pragma once
// Semantic versions (SemVer 2.0.0): what the release host offers is compared with the running
// version by precedence, pre-release identifiers included and build metadata ignored.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vemo::updater {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers, in order
  std::string build;                    // kept for display, never compared

  std::string text() const;
};

// Strict SemVer 2.0.0: no leading "v", no leading zeros in numbers, no empty identifiers.
[[nodiscard]] Result<SemVer> parse_semver(std::string_view text);

// Precedence: a release outranks its own pre-releases; numeric identifiers compare as numbers
// and below alphanumeric ones; a longer identifier list wins when all before it are equal.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace vemo::updater
