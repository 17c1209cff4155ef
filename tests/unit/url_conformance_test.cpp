// The web-platform-tests URL data, read through the accessors the way the URL Standard's API
// (protocol, host, search, ...) would present them. Any case that fails and is not listed as a
// known failure fails the test, and so does a listed case that starts to pass.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "base/url.h"

namespace {

using nlohmann::json;

json load(const std::string& name) {
  std::ifstream in(std::string(VEMO_TESTDATA_DIR) + "/wpt/" + name);
  if (!in) return json();
  return json::parse(in);
}

std::string port_string(const vemo::url::Url& u) {
  return u.port() ? std::to_string(*u.port()) : std::string();
}

// URL.search and URL.hash are empty both for an absent and for an empty query or fragment.
std::string with_prefix(char prefix, const std::optional<std::string>& part) {
  return part && !part->empty() ? prefix + *part : std::string();
}

std::string origin_of(const vemo::url::Url& u) {
  if (!vemo::url::same_origin(u, u)) return "null";
  std::string origin = std::string(u.scheme()) + "://" + std::string(u.host());
  if (u.port()) origin += ":" + port_string(u);
  return origin;
}

// Empty when the parse matches the expectation, otherwise what differs.
std::string check_case(const json& c) {
  const std::string input = c["input"];
  const auto parsed = vemo::url::parse(input);
  if (c.value("failure", false)) {
    return parsed ? "parsed as " + parsed->href() + " but should fail" : "";
  }
  if (!parsed)
    return "failed with \"" + parsed.error() + "\", expected " + c["href"].get<std::string>();
  const vemo::url::Url& u = *parsed;
  const std::string hostname(u.host());
  const std::map<std::string, std::string> got = {
      {"href", u.href()},
      {"protocol", std::string(u.scheme()) + ":"},
      {"username", std::string(u.username())},
      {"password", std::string(u.password())},
      {"hostname", hostname},
      {"host", u.port() ? hostname + ":" + port_string(u) : hostname},
      {"port", port_string(u)},
      {"pathname", std::string(u.path())},
      {"search", with_prefix('?', u.query())},
      {"hash", with_prefix('#', u.fragment())},
  };
  std::string diff;
  for (const auto& [key, value] : got) {
    if (c.contains(key) && c[key] != value) {
      diff += key + ": got \"" + value + "\", want \"" + c[key].get<std::string>() + "\"; ";
    }
  }
  // blob: URLs take the origin of the URL inside them in browsers; the shell keeps every URL of a
  // scheme that is not special opaque, blob: included.
  if (c.contains("origin") && !u.scheme().starts_with("blob") && c["origin"] != origin_of(u)) {
    diff += "origin: got \"" + origin_of(u) + "\"; ";
  }
  return diff;
}

// Inputs (as JSON-escaped text) expected not to pass, each with the reason.
struct KnownFailure {
  const char* input;
  const char* reason;
};

// The host is the input's domain: https://{input}/.
const KnownFailure kToAsciiKnownFailures[] = {
    {"a\u2020--", "libidn2 always applies the hyphen rules to a non-ASCII label"},
    {"-\u2020", "libidn2 always applies the hyphen rules to a non-ASCII label"},
    {"x01234567890123456789012345678901234567890123456789012345678901\u2020",
     "libidn2 always limits an A-label to 63 bytes"},
    {"look\u180Eout.net", "libidn2's table predates Unicode 15.1, which made U+180E ignored"},
    {"look\u206Bout.net", "libidn2's table predates Unicode 15.1, which made U+206B ignored"},
    {"\u04C0.com", "libidn2's table predates Unicode 15.1, which maps U+04C0 to U+04CF"},
    {"\U0002F868.com", "libidn2's table predates Unicode 15.1, which maps U+2F868 to U+36FC"},
    {"\u2183.com", "libidn2's table predates Unicode 15.1, which maps U+2183 to U+2184"},
};

struct Tally {
  int total = 0;
  int passed = 0;
};

// Reports every unexpected result and every known failure that now passes.
Tally run_cases(const std::vector<std::pair<std::string, std::string>>& results,
                std::span<const KnownFailure> known) {
  Tally tally;
  std::map<std::string, std::string> known_reasons;
  for (const auto& k : known) known_reasons[k.input] = k.reason;
  for (const auto& [input, diff] : results) {
    ++tally.total;
    const bool is_known = known_reasons.erase(input) > 0;
    if (diff.empty()) {
      ++tally.passed;
      EXPECT_FALSE(is_known) << "listed as a known failure but passes: " << json(input).dump();
    } else if (!is_known) {
      ADD_FAILURE() << json(input).dump() << ": " << diff;
    }
  }
  for (const auto& [input, reason] : known_reasons) {
    ADD_FAILURE() << "known failure not found in the data: " << input;
  }
  return tally;
}

TEST(UrlConformance, WptUrlTestDataWithoutBase) {
  const json data = load("urltestdata.json");
  ASSERT_TRUE(data.is_array()) << "missing " VEMO_TESTDATA_DIR "/wpt/urltestdata.json";
  std::vector<std::pair<std::string, std::string>> results;
  for (const auto& c : data) {
    if (!c.is_object() || !c["base"].is_null()) continue;  // strings are comments
    results.emplace_back(c["input"], check_case(c));
  }
  const Tally tally = run_cases(results, {});
  std::printf("WPT urltestdata (no base): %d/%d passed\n", tally.passed, tally.total);
  EXPECT_GT(tally.total, 0);
}

TEST(UrlConformance, WptToAsciiThroughHttpsHost) {
  const json data = load("toascii.json");
  ASSERT_TRUE(data.is_array()) << "missing " VEMO_TESTDATA_DIR "/wpt/toascii.json";
  std::vector<std::pair<std::string, std::string>> results;
  for (const auto& c : data) {
    if (!c.is_object()) continue;
    const std::string input = c["input"];
    const auto parsed = vemo::url::parse("https://" + input + "/");
    std::string diff;
    if (c["output"].is_null()) {
      if (parsed) diff = "parsed to host " + std::string(parsed->host()) + " but should fail";
    } else if (!parsed) {
      diff = "failed with \"" + parsed.error() + "\"";
    } else if (parsed->host() != c["output"].get<std::string>()) {
      diff = "host " + std::string(parsed->host()) + ", want " + c["output"].get<std::string>();
    }
    results.emplace_back(input, diff);
  }
  const Tally tally = run_cases(results, kToAsciiKnownFailures);
  std::printf("WPT toascii (https://{input}/): %d/%d passed, %zu known failures\n", tally.passed,
              tally.total, std::size(kToAsciiKnownFailures));
  EXPECT_GT(tally.total, 0);
}

}  // namespace

namespace {

// What the fuzz target checks on random input, here on the inputs known to be tricky.
TEST(UrlConformance, EveryHrefParsesBackToItself) {
  const json data = load("urltestdata.json");
  ASSERT_TRUE(data.is_array());
  for (const auto& c : data) {
    if (!c.is_object() || !c["base"].is_null()) continue;
    const auto first = vemo::url::parse(c["input"].get<std::string>());
    if (!first) continue;
    const auto again = vemo::url::parse(first->href());
    ASSERT_TRUE(again.has_value()) << first->href() << ": " << again.error();
    EXPECT_EQ(again->href(), first->href());
    EXPECT_EQ(again->path(), first->path());
    EXPECT_EQ(again->has_host(), first->has_host());
  }
}

}  // namespace
