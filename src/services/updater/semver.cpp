/*
 * Parses version text into a SemVer and ranks two versions. parse_semver removes the build part
 * after the first '+', then the pre-release part after the first '-' in what remains, and then
 * requires exactly three numeric core fields. The dot splitting and identifier checks are shared
 * helpers. compare_precedence compares major, minor and patch, then the pre-release identifiers
 * one at a time with compare_identifier, and never looks at build.
 */
#include "services/updater/semver.h"

#include <algorithm>
#include <charconv>

namespace vemo::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A number in a version: digits only, no leading zero, within 64 bits.
bool parse_number(std::string_view s, uint64_t& out) {
  // "0" passes but "01" fails; from_chars then rejects values past 64 bits, such as
  // "18446744073709551616", with result_out_of_range.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Always returns at least one part. Empty input yields one empty part, and "a..b" yields an empty
// middle part, which valid_identifiers rejects.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = s.find('.', start);
    // When no dot is left, npos as the length takes the rest of the string.
    parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool valid_identifiers(std::string_view s, bool numbers_without_leading_zero) {
  for (auto id : split_dots(s)) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return false;
    // The leading-zero rule applies only to all-digit identifiers in the pre-release part. "0a" is
    // allowed, and build metadata passes false, so "+001" is accepted.
    if (numbers_without_leading_zero && is_digits(id) && id.size() > 1 && id[0] == '0') {
      return false;
    }
  }
  return true;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_num = is_digits(a);
  const bool b_num = is_digits(b);
  if (a_num && b_num) {
    // Equal-length digit strings without leading zeros compare like their numbers, at any size.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // Numeric ranks below alphanumeric: "1" is less than "alpha".
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  // Plain byte order, so "Beta" sorts before "alpha".
  return a.compare(b) <=> 0;
}

}  // namespace

std::string SemVer::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < prerelease.size(); ++i) out += (i == 0 ? "-" : ".") + prerelease[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

Result<SemVer> parse_semver(std::string_view text) {
  const auto invalid = [&] { return fail("invalid version: \"" + std::string(text) + "\""); };
  std::string_view rest = text;
  SemVer version;
  // The build part is split off first because it may contain '-': in "1.0.0+a-b", "a-b" stays
  // build metadata and is not read as a pre-release.
  if (const size_t plus = rest.find('+'); plus != std::string_view::npos) {
    const std::string_view build = rest.substr(plus + 1);
    if (!valid_identifiers(build, false)) return invalid();
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // The pre-release part may contain further dashes: "1.0.0-x-y" gives the single identifier
  // "x-y".
  if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
    const std::string_view pre = rest.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return invalid();
    for (auto id : split_dots(pre)) version.prerelease.emplace_back(id);
    rest = rest.substr(0, dash);
  }
  const auto core = split_dots(rest);
  if (core.size() != 3 || !parse_number(core[0], version.major) ||
      !parse_number(core[1], version.minor) || !parse_number(core[2], version.patch)) {
    return invalid();
  }
  return version;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // Only one has a pre-release part: it ranks below the release itself.
    return a.prerelease.empty() <=> b.prerelease.empty();
  }
  const size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  }
  // When all shared identifiers are equal, the longer list wins: "alpha" ranks below "alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace vemo::updater
