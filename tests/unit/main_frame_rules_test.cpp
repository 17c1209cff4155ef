// The main frame's guard as WebKit content rules: what it keeps, and patterns that match only the
// literal text they were made from.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "host/main_frame_rules.h"

namespace vemo::host {
namespace {

TEST(MainFrameRules, KeepTheFirstAddressesOriginOrTheAddressItself) {
  const struct {
    const char* url;
    const char* prefix;
  } cases[] = {
      {"http://127.0.0.1:41234/", "http://127.0.0.1:41234/"},
      {"http://127.0.0.1:41234/page?q#f", "http://127.0.0.1:41234/"},
      {"http://127.0.0.1:80/", "http://127.0.0.1/"},  // the default port is not written
      {"https://[::1]:8443/x", "https://[::1]:8443/"},
      {"HTTP://LOCALHOST:9/", "http://localhost:9/"},
      {"vemo://localhost/index.html", "vemo://localhost/index.html"},
      {"not a url", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kept_prefix(c.url), c.prefix) << c.url;
  }
}

// The patterns use the part of regular expressions that WebKit's rules share with ECMAScript.
TEST(MainFrameRules, PatternsMatchTheirTextLiterallyAndNothingLonger) {
  const std::string prefix = "http://[::1]:4123/a.b*c+(d)?$^|{}\\";
  const std::regex pattern("^" + pattern_literal(prefix), std::regex::ECMAScript);
  EXPECT_TRUE(std::regex_search(prefix + "rest", pattern));
  EXPECT_FALSE(std::regex_search("http://[::1]:41234/",
                                 std::regex("^" + pattern_literal("http://[::1]:4123/"))));
  EXPECT_FALSE(std::regex_search("http://127x0x0x1:4123/",
                                 std::regex("^" + pattern_literal("http://127.0.0.1:4123/"))));
}

TEST(MainFrameRules, BlockEveryTopFrameDocumentButTheKeptOnes) {
  const auto rules = nlohmann::json::parse(main_frame_rules("http://127.0.0.1:4123/"));
  ASSERT_TRUE(rules.is_array());
  // First the block, then the exceptions: WebKit applies rules in order.
  EXPECT_EQ(rules[0]["action"]["type"], "block");
  EXPECT_EQ(rules[0]["trigger"]["url-filter"], ".*");
  std::vector<std::string> kept;
  for (size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(rules[i]["trigger"]["load-context"], nlohmann::json({"top-frame"}));
    EXPECT_EQ(rules[i]["trigger"]["resource-type"], nlohmann::json({"document"}));
    if (i > 0) {
      EXPECT_EQ(rules[i]["action"]["type"], "ignore-previous-rules");
      kept.push_back(rules[i]["trigger"]["url-filter"]);
    }
  }
  const auto keeps = [&](const std::string& url) {
    for (const auto& k : kept) {
      if (std::regex_search(url, std::regex(k))) return true;
    }
    return false;
  };
  for (const char* url : {"http://127.0.0.1:4123/", "http://127.0.0.1:4123/x?y#z", "about:blank",
                          "about:srcdoc", "about:blank#top"}) {
    EXPECT_TRUE(keeps(url)) << url;
  }
  for (const char* url : {"http://127.0.0.1:41234/", "http://localhost:4123/",
                          "https://127.0.0.1:4123/", "about:blankx", "about:config", "mailto:a@b.c",
                          "data:text/html,x", "http://127.0.0.1:4123.evil/"}) {
    EXPECT_FALSE(keeps(url)) << url;
  }
}

}  // namespace
}  // namespace vemo::host
