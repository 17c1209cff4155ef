#pragma once
// The page's side of the bridge and the wire format between it and the host.
//
// Two scripts run at document start in the top frame only. The bridge script runs in a script
// world of its own, the only world in which the message handler exists; no script of the page can
// run there, and no other frame gets it. The page script defines window.vemoDesktop in the page's
// world and reaches the bridge through events on a node in no document, handed over on the top
// document before any script of the page runs. The page may call everything window.vemoDesktop
// offers; nothing it can read or replace decides whether a message is accepted.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/ipc.h"

namespace vemo::host::bridge {

// The script world the bridge script and the message handler live in.
inline constexpr std::string_view kWorld = "vemo-bridge";
// The name of the script message handler, in kWorld only.
inline constexpr std::string_view kMessageHandler = "vemoIpc";
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
// The bridge's own message that the top document is about to go to an address (args {"url",
// "window": true for a new window, false for itself}): only the top document's bridge can send
// it, so the navigation or window request that follows is known to be the page's own.
inline constexpr std::string_view kTopDocumentGoesCommand = "plugin:__bridge|top_document_goes";
// The most one call may carry, its arguments written as JSON: enough for the largest image the
// image service takes, base64-encoded. A larger call is refused before it leaves the page.
inline constexpr size_t kMaxMessageBytes = size_t{48} * 1024 * 1024;
// A message longer than this many UTF-16 units is sent in parts of at most this length: each
// part begins with kPartPrefix, the last with kLastPartPrefix (a message itself begins with '[').
// A part is a few milliseconds of the host's main loop (WebKit copies it, the host converts it to
// UTF-8): parts of this size keep it responsive while a call of a few MiB still goes whole.
inline constexpr size_t kPartUnits = size_t{2} * 1024 * 1024;
inline constexpr std::string_view kPartPrefix = "+";
inline constexpr std::string_view kLastPartPrefix = "=";
// Why such a call is refused, and the whole text the page gets.
inline constexpr std::string_view kTooLargeReason = "a call may carry at most 48 MiB of arguments";
inline constexpr std::string_view kMessageTooLarge =
    "IPC message refused: a call may carry at most 48 MiB of arguments";
static_assert(kMessageTooLarge.ends_with(kTooLargeReason));

// Defines window.vemoDesktop; runs in the page's world.
const std::string& page_script();
// Makes document.domain inert; runs at document start in every frame's own world, so that no
// document here ever widens its origin and no frame of another origin can reach the page's
// objects by setting it on both sides.
const std::string& domain_lock_script();
// Speaks to the message handler; runs in kWorld.
const std::string& world_script();

struct Message {
  std::string url;  // the address of the document that sent it
  std::string command;
  nlohmann::json args;
};
// Reads one posted message: `["<document url>", "<command>", <args>]`. Lone UTF-16 surrogates
// written as escapes (JSON.stringify writes them so) become U+FFFD, as a browser does for text it
// hands on. Read strictly (base/strict_json.h): a member given twice or nesting beyond the
// reader's bound refuses the message, with the reason.
[[nodiscard]] Result<Message> read_message(std::string_view text);

// The reply text the bridge resolves or rejects the page's promise from: `[1, value]` or
// `[0, "error"]`.
std::string reply_text(const Reply& reply);

// Scripts the host runs in kWorld to deliver an event or a channel message.
std::string event_script(std::string_view event, const nlohmann::json& payload);
std::string channel_script(uint64_t channel, uint64_t index, const nlohmann::json& message);
std::string channel_fetch_script(uint64_t channel, uint64_t index, uint64_t key);

}  // namespace vemo::host::bridge
