#include "host/bridge_script.h"

#include <fmt/format.h>

#include "config/permissions.h"

namespace vemo::host::bridge {
namespace {

// Runs at document start in the top frame, before any script of the page, so the references it
// keeps (postMessage, JSON) are the originals.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers[@HANDLER@];
  if (!port || window.vemoDesktop) return;
  var SECRET = @SECRET@;
  var FETCH = @FETCH@;
  var CHANNEL_PREFIX = @CHANNEL@;
  var post = port.postMessage.bind(port);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var define = Object.defineProperty;
  var freeze = Object.freeze;

  function invoke(cmd, args) {
    var text;
    try {
      text = stringify([SECRET, String(cmd), args === undefined ? {} : args]);
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(text).then(function (reply) {
      var m = parse(reply);
      if (m[0] === 1) return m[1];
      throw m[1];
    }, function (e) {
      throw (e && e.message) || String(e);
    });
  }

  var nextHandler = 1;
  var listeners = new Map();
  function listen(event, handler) {
    var id = nextHandler++;
    listeners.set(id, { event: String(event), handler: handler });
    return invoke('plugin:event|listen', { event: String(event), handler: id }).then(function () {
      return function unlisten() {
        listeners.delete(id);
        return invoke('plugin:event|unlisten', { event: String(event), eventId: id });
      };
    }, function (e) {
      listeners.delete(id);
      throw e;
    });
  }
  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
  }

  var nextChannel = 1;
  var channels = new Map();
  function Channel(onmessage) {
    this.id = nextChannel++;
    this.onmessage = onmessage || function () {};
    this.next = 0;
    this.pending = new Map();
    channels.set(this.id, this);
  }
  Channel.prototype.toJSON = function () { return CHANNEL_PREFIX + this.id; };
  Channel.prototype.close = function () { channels.delete(this.id); };
  function channelDeliver(id, index, message) {
    var c = channels.get(id);
    if (!c) return;
    c.pending.set(index, message);
    while (c.pending.has(c.next)) {
      var m = c.pending.get(c.next);
      c.pending.delete(c.next);
      c.next++;
      try { c.onmessage(m); } catch (e) { setTimeout(function () { throw e; }); }
    }
  }

  define(window, '__vemoDesktopIpc', { value: freeze({
    emit: function (event, payload) {
      listeners.forEach(function (l, id) {
        if (l.event !== event) return;
        try { l.handler({ event: event, id: id, payload: payload }); }
        catch (e) { setTimeout(function () { throw e; }); }
      });
    },
    channel: channelDeliver,
    channelFetch: function (id, index, key) {
      invoke(FETCH, { key: key }).then(function (m) { channelDeliver(id, index, m); });
    }
  }) });
  define(window, 'vemoDesktop', { value: freeze({
    invoke: invoke, listen: listen, emit: emit, Channel: Channel
  }), enumerable: true });
})();
)JS";

void replace(std::string& text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

std::string quoted(std::string_view text) {
  return to_json_text(std::string(text));
}

// The same time whatever the first difference: the secret is not guessed byte by byte.
bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string script(std::string_view secret) {
  std::string text(kScript);
  replace(text, "@HANDLER@", quoted(kMessageHandler));
  replace(text, "@SECRET@", quoted(secret));
  replace(text, "@FETCH@", quoted(config::kFetchChannelDataCommand));
  replace(text, "@CHANNEL@", quoted(kChannelPrefix));
  return text;
}

std::optional<Message> read_message(std::string_view secret, std::string_view text) {
  // The secret is checked on the raw text before anything of the message is parsed.
  const std::string prefix = fmt::format("[\"{}\",", secret);
  if (secret.empty() || !same_bytes(text.substr(0, prefix.size()), prefix)) return std::nullopt;
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array() || parsed.size() != 3 || !parsed[1].is_string()) return std::nullopt;
  Message message{parsed[1].get<std::string>(), std::move(parsed[2])};
  return message;
}

std::string reply_text(const Reply& reply) {
  return fmt::format("[{},{}]", reply.ok ? 1 : 0, to_json_text(reply.value));
}

std::string event_script(std::string_view event, const nlohmann::json& payload) {
  return fmt::format("window.__vemoDesktopIpc&&window.__vemoDesktopIpc.emit({},{})", quoted(event),
                     to_json_text(payload));
}

std::string channel_script(uint64_t channel, uint64_t index, const nlohmann::json& message) {
  return fmt::format("window.__vemoDesktopIpc&&window.__vemoDesktopIpc.channel({},{},{})", channel,
                     index, to_json_text(message));
}

std::string channel_fetch_script(uint64_t channel, uint64_t index, uint64_t key) {
  return fmt::format("window.__vemoDesktopIpc&&window.__vemoDesktopIpc.channelFetch({},{},{})",
                     channel, index, key);
}

}  // namespace vemo::host::bridge
