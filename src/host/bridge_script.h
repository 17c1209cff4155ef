#pragma once
// The page's side of the bridge: the script that defines window.vemoDesktop in the top frame, and
// the wire format between it and the host.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "host/ipc.h"

namespace vemo::host::bridge {

// The name of the script message handler the bridge posts to.
inline constexpr std::string_view kMessageHandler = "vemoIpc";
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// The bridge script for one launch. `secret` is kept inside the script's closure; every message
// carries it, so a frame that can reach the message handler but not the bridge is refused.
std::string script(std::string_view secret);

struct Message {
  std::string command;
  nlohmann::json args;
};
// Reads one posted message: `["<secret>", "<command>", {args}]`. Nothing when the secret is
// missing or wrong or the message is malformed.
std::optional<Message> read_message(std::string_view secret, std::string_view text);

// The reply text the bridge resolves or rejects its promise from.
std::string reply_text(const Reply& reply);

// Scripts the host runs in a page to deliver an event or a channel message.
std::string event_script(std::string_view event, const nlohmann::json& payload);
std::string channel_script(uint64_t channel, uint64_t index, const nlohmann::json& message);
std::string channel_fetch_script(uint64_t channel, uint64_t index, uint64_t key);

}  // namespace vemo::host::bridge
