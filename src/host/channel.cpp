/*
 * Turns the page's channel argument, a prefixed decimal id, into a Channel bound to the calling
 * webview. Each send goes through App::send_to_channel with an increasing index. Copies of a
 * Channel share that counter, so indexes keep rising across copies.
 */
#include "host/channel.h"

#include <charconv>

#include "host/app.h"
#include "host/bridge_script.h"

namespace vemo::host {

Channel::Channel(App& app, std::string webview, uint64_t id)
    : app_(&app),
      webview_(std::move(webview)),
      id_(id),
      next_index_(std::make_shared<std::atomic<uint64_t>>(0)) {}

Result<Channel> Channel::from_arg(App& app, std::string webview, const nlohmann::json& arg) {
  // Not a conditional with "": its common type is a temporary std::string the view would outlive.
  if (!arg.is_string()) return fail("invalid channel value");
  const std::string_view text = arg.get_ref<const std::string&>();
  if (!text.starts_with(bridge::kChannelPrefix)) return fail("invalid channel value");
  const std::string_view digits = text.substr(bridge::kChannelPrefix.size());
  uint64_t id = 0;
  // All digits must be consumed. "12" gives id 12. "12x", an empty tail, a sign, or a value beyond
  // uint64 (result_out_of_range) all fail.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return fail("invalid channel value");
  }
  return Channel(app, std::move(webview), id);
}

void Channel::send(nlohmann::json message) const {
  // fetch_add hands each send a distinct index starting at 0, even when sends come from several
  // threads.
  const uint64_t index = next_index_->fetch_add(1);
  app_->send_to_channel(webview_, id_, index, std::move(message));
}

}  // namespace vemo::host
