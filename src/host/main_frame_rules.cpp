/*
 * Derives the address prefix a window's main frame keeps and builds the WebKit content-rule list
 * that blocks every other top-frame document. It also offers the same keep test in C++ for the
 * host. The rule list is a catch-all block followed by ignore-previous-rules exceptions, so
 * main_frame_rules and main_frame_keeps must accept the same addresses.
 */
#include "host/main_frame_rules.h"

#include <fmt/format.h>

#include "base/url.h"
#include "host/ipc.h"

namespace vemo::host {

std::string kept_prefix(std::string_view url) {
  auto parsed = url::parse(url);
  if (!parsed) return {};
  const std::string_view scheme = parsed->scheme();
  // Other schemes keep the whole parsed href as the prefix, so only addresses that extend that
  // exact text are kept.
  if (scheme != "http" && scheme != "https") return parsed->href();
  std::string prefix = fmt::format("{}://{}", scheme, parsed->host());
  if (parsed->port()) prefix += fmt::format(":{}", *parsed->port());
  return prefix + "/";
}

bool main_frame_keeps(std::string_view prefix, std::string_view url) {
  if (!prefix.empty() && url.starts_with(prefix)) return true;
  for (const std::string_view page : {"about:blank", "about:srcdoc"}) {
    // about:blank is kept bare or followed by a query or fragment, but not as about:blankx, just
    // like the two about rules built below.
    if (url.starts_with(page) &&
        (url.size() == page.size() || url[page.size()] == '?' || url[page.size()] == '#'))
      return true;
  }
  return false;
}

std::string pattern_literal(std::string_view text) {
  std::string pattern;
  for (const char c : text) {
    // Every regex metacharacter is escaped so the prefix matches literally, e.g. the dots in a
    // host.
    if (std::string_view(".*+?^$()[]{}|\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

std::string main_frame_rules(std::string_view prefix) {
  const auto keep = [](const std::string& pattern) {
    return nlohmann::json{{"trigger",
                           {{"url-filter", pattern},
                            {"resource-type", {"document"}},
                            {"load-context", {"top-frame"}}}},
                          {"action", {{"type", "ignore-previous-rules"}}}};
  };
  nlohmann::json rules = nlohmann::json::array();
  // The first rule blocks every top-frame document. Each later rule that matches undoes it with
  // ignore-previous-rules, so this rule must stay first.
  rules.push_back(
      {{"trigger",
        {{"url-filter", ".*"}, {"resource-type", {"document"}}, {"load-context", {"top-frame"}}}},
       {"action", {{"type", "block"}}}});
  if (!prefix.empty()) rules.push_back(keep("^" + pattern_literal(prefix)));
  for (const std::string_view page : {"blank", "srcdoc"}) {
    rules.push_back(keep(fmt::format("^about:{}$", page)));
    rules.push_back(keep(fmt::format("^about:{}[?#]", page)));
  }
  return to_json_text(rules);
}

}  // namespace vemo::host
