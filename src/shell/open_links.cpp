/*
 * Picks the program's own links out of launch arguments and holds each launch until the main
 * window's page is ready. links_in screens with a quick case-insensitive scheme check, then keeps
 * the URL parser's normalised form. OpenLinks queues launches while ready_ is false and drops the
 * oldest past kMaxWaitingLaunches. page_ready drains the queue through deliver in arrival order.
 */
#include "shell/open_links.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/url.h"
#include "base/utf8.h"
#include "host/app.h"
#include "logging/desktop_log.h"
#include "shell/reveal.h"

namespace vemo::shell {

namespace {

bool has_link_scheme(std::string_view argument) {
  // Setting bit 0x20 folds ASCII capitals to lower case, so "VEMO:x" passes against the lower-case
  // scheme; this only screens before the parser decides.
  if (argument.size() <= kLinkScheme.size() || argument[kLinkScheme.size()] != ':') return false;
  return std::ranges::equal(argument.substr(0, kLinkScheme.size()), kLinkScheme,
                            [](char a, char b) { return (a | 0x20) == b; });
}

}  // namespace

std::vector<std::string> links_in(std::span<const std::string> arguments) {
  std::vector<std::string> links;
  for (const std::string& argument : arguments) {
    // The count is checked before each argument, so once kMaxLinksPerLaunch links are kept the
    // scan stops and no later argument is looked at.
    if (links.size() == kMaxLinksPerLaunch) break;
    if (argument.size() > kMaxLinkBytes || !has_link_scheme(argument)) continue;
    auto parsed = url::parse(argument);
    if (!parsed || parsed->scheme() != kLinkScheme) continue;
    // Percent-encoding can make a link up to three times longer than it was given.
    if (parsed->href().size() > kMaxLinkBytes) continue;
    links.push_back(parsed->href());
  }
  return links;
}

void OpenLinks::arrived(host::App& app, std::vector<std::string> links,
                        std::string_view working_dir) {
  if (links.empty()) return;
  Launch launch{std::move(links), base::lossy_utf8(working_dir)};
  if (ready_) return deliver(app, launch);
  if (waiting_.size() == kMaxWaitingLaunches) {
    logging::desktop_log(app, fmt::format("open links: {} launches already wait for the page; the "
                                          "oldest is dropped",
                                          kMaxWaitingLaunches));
    waiting_.pop_front();
  }
  waiting_.push_back(std::move(launch));
}

void OpenLinks::page_ready(host::App& app) {
  ready_ = true;
  while (!waiting_.empty()) {
    Launch launch = std::move(waiting_.front());
    waiting_.pop_front();
    deliver(app, launch);
  }
}

void OpenLinks::deliver(host::App& app, const Launch& launch) {
  app.emit_to(kMainWindowLabel, kOpenUrlEvent,
              {{"urls", launch.links}, {"cwd", launch.working_dir}});
}

}  // namespace vemo::shell
