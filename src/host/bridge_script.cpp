#include "host/bridge_script.h"

#include <fmt/format.h>
#include "base/strict_json.h"
#include "host/context.h"

namespace vemo::host::bridge {
namespace {

// window.vemoDesktop, in the page's world. It runs before any script of the page, and takes now
// everything it calls later: a page that replaces globals or prototypes afterwards (JSON, Promise,
// Reflect, Function.prototype.call, EventTarget.prototype.dispatchEvent, getters on
// Object.prototype, ...) neither sees the bridge's own traffic nor breaks it. Its own objects have
// no prototype, so no inherited getter, setter or toJSON takes part. Arguments are the page's
// data and are written with the page's JSON semantics (toJSON included), by the original
// JSON.stringify.
//
// The two worlds share the document's nodes but nothing else. They talk through the link: an
// element that is in no document and that only these two scripts hold, with events dispatched on
// it. A dispatch is a plain call into the other world, so a call costs no task, no copy of its
// text and no trip through another process. Messages are text both ways (a world never reads
// another world's objects). The link is handed over with a cancelable event on the top document
// whose related target it is. The two scripts start in either order: whichever comes second
// completes the hand-over, and both listeners are gone before the page's first script runs.
//
// What the bridge sends reaches the page's code in a microtask of its own, never inside the
// link's listener, where window.event would name the link.
constexpr std::string_view kPageScript = R"JS((function () {
  'use strict';
  if (Object.getOwnPropertyDescriptor(window, 'vemoDesktop')) return;
  var apply = Reflect.apply;
  var define = Object.defineProperty;
  var freeze = Object.freeze;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var text = String;
  var PromiseOf = Promise;
  var later = window.setTimeout;
  var soon = window.queueMicrotask;
  var describe = Object.getOwnPropertyDescriptor;
  var dataOf = describe(MessageEvent.prototype, 'data').get;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listenTo = EventTarget.prototype.addEventListener;
  var stopListening = EventTarget.prototype.removeEventListener;
  var MessageEventOf = MessageEvent;
  var MouseEventOf = MouseEvent;
  var doc = document;
  var CONNECT = @CONNECT@, READY = @READY@, OPENING = @OPENING@, CHANNEL_PREFIX = @CHANNEL@,
      TO_BRIDGE = @TO_BRIDGE@, TO_PAGE = @TO_PAGE@;

  var link = doc.createElement('span');
  function connect() {
    var event = new MouseEventOf(CONNECT, { __proto__: null, cancelable: true, relatedTarget: link });
    return !apply(dispatch, doc, [event]);
  }
  if (!connect()) {
    var onReady = function () {
      if (connect()) apply(stopListening, doc, [READY, onReady, true]);
    };
    apply(listenTo, doc, [READY, onReady, true]);
  }

  function field(value) {
    return { __proto__: null, value: value };
  }
  function rethrowLater(error) {
    later(function () { throw error; }, 0);
  }

  var nextCall = 1;
  var calls = { __proto__: null };
  // To the bridge: "<call>:<length of the command>:<command><arguments as JSON>".
  function send(cmd, args, resolve, reject) {
    var json;
    try {
      json = stringify(args);
    } catch (e) {
      return reject(text(e));
    }
    var id = nextCall++;
    calls[id] = { __proto__: null, resolve: resolve, reject: reject };
    var message = id + ':' + cmd.length + ':' + cmd + (json === undefined ? 'null' : json);
    apply(dispatch, link, [new MessageEventOf(TO_BRIDGE, { __proto__: null, data: message })]);
  }
  function invoke(cmd, args) {
    var name = text(cmd);
    return new PromiseOf(function (resolve, reject) {
      send(name, args === undefined ? { __proto__: null } : args, resolve, reject);
    });
  }

  var nextListener = 1;
  var listeners = { __proto__: null };
  function listen(event, handler) {
    var name = text(event);
    var id = nextListener++;
    listeners[id] = { __proto__: null, event: name, handler: handler };
    return new PromiseOf(function (resolve, reject) {
      send('plugin:event|listen', { __proto__: null, event: name, handler: id }, function () {
        resolve(function unlisten() {
          delete listeners[id];
          return invoke('plugin:event|unlisten', { __proto__: null, event: name, eventId: id });
        });
      }, function (e) {
        delete listeners[id];
        reject(e);
      });
    });
  }
  function emit(event, payload) {
    return invoke('plugin:event|emit',
                  { __proto__: null, event: text(event), payload: payload === undefined ? null : payload });
  }

  var nextChannel = 1;
  var channels = { __proto__: null };
  function Channel(onmessage) {
    var id = nextChannel++;
    define(this, 'id', { __proto__: null, value: id, enumerable: true });
    define(this, 'onmessage', { __proto__: null, value: onmessage || function () {},
                                writable: true, enumerable: true });
    channels[id] = this;
  }
  define(Channel.prototype, 'toJSON', field(function () { return CHANNEL_PREFIX + this.id; }));
  define(Channel.prototype, 'close', field(function () { delete channels[this.id]; }));
  freeze(Channel.prototype);
  freeze(Channel);

  // From the bridge, as JSON: [0, call, [1, value] or [0, error]], [1, event, payload],
  // [2, channel, message].
  function received(data) {
    var m = parse(data);
    if (m[0] === 0) {
      var call = calls[m[1]];
      if (!call) return;
      delete calls[m[1]];
      var settle = m[2][0] === 1 ? call.resolve : call.reject;
      settle(m[2][1]);
    } else if (m[0] === 1) {
      for (var id in listeners) {
        var l = listeners[id];
        if (l.event !== m[1]) continue;
        var handler = l.handler;
        try { handler({ event: m[1], id: +id, payload: m[2] }); } catch (e) { rethrowLater(e); }
      }
    } else if (m[0] === 2) {
      var channel = channels[m[1]];
      if (!channel) return;
      var onmessage = channel.onmessage;
      try { apply(onmessage, channel, [m[2]]); } catch (e) { rethrowLater(e); }
    }
  }
  apply(listenTo, link, [TO_PAGE, function (event) {
    var data = apply(dataOf, event, []);
    apply(soon, window, [function () { received(data); }]);
  }]);

  define(window, 'vemoDesktop', { __proto__: null, enumerable: true, value: freeze({
    invoke: invoke, listen: listen, emit: emit, Channel: Channel
  }) });

  // The host lets a window request of a frame through only after a click, once; the top
  // document's own requests keep their way. Its bridge tells the host of each one first.
  var openWindow = window.open;
  var URLOf = URL;
  define(window, 'open', { __proto__: null, writable: true, configurable: true, enumerable: true,
    value: function open(url) {
      try {
        var href = new URLOf(url === undefined || url === null ? '' : text(url), doc.baseURI).href;
        apply(dispatch, doc, [new MessageEventOf(OPENING, { __proto__: null, data: href })]);
      } catch (e) {}
      return apply(openWindow, this, arguments);
    } });
})();
)JS";

// The bridge, in its own world: nothing of the page's world reaches its globals. It answers only
// the link it was handed first, and sends the address of its own document with every message.
constexpr std::string_view kWorldScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[@HANDLER@];
  if (!handler || window.__vemoBridge) return;
  var CONNECT = @CONNECT@, READY = @READY@, OPENING = @OPENING@, FETCH = @FETCH@,
      GOES = @GOES@, MAX_BYTES = @MAX_BYTES@, TOO_LARGE = JSON.stringify([0, @TOO_LARGE@]),
      PART_UNITS = @PART_UNITS@, PART = @PART@, LAST_PART = @LAST_PART@,
      TO_BRIDGE = @TO_BRIDGE@, TO_PAGE = @TO_PAGE@;
  var link = null;

  function send(text) {
    try { return handler.postMessage(text); } catch (e) { return Promise.reject(e); }
  }
  // A large message travels in parts, each sent once the host has taken the one before: one
  // short task at a time for the host's main loop, never a flood that starves it. The host joins
  // the parts and reads the whole off that loop. Messages after it wait until its last part is
  // sent, so that nothing comes between its parts. A part never ends inside a surrogate pair.
  var queue = [];
  var sendingParts = false;
  function transmit(message) {
    // Nothing waits while no parts are being sent: a small message goes at once.
    if (!sendingParts && message.length <= PART_UNITS) return send(message);
    return new Promise(function (resolve, reject) {
      queue.push({ message: message, resolve: resolve, reject: reject });
      pump();
    });
  }
  function pump() {
    while (!sendingParts && queue.length) {
      var item = queue.shift();
      if (item.message.length <= PART_UNITS) {
        send(item.message).then(item.resolve, item.reject);
      } else {
        sendingParts = true;
        sendPartsFrom(item, 0);
      }
    }
  }
  function sendPartsFrom(item, at) {
    var message = item.message;
    if (message.length - at <= PART_UNITS) {
      sendingParts = false;
      send(LAST_PART + message.slice(at)).then(item.resolve, item.reject);
      return pump();
    }
    var end = at + PART_UNITS;
    var unit = message.charCodeAt(end - 1);
    if (unit >= 0xD800 && unit <= 0xDBFF) end--;
    send(PART + message.slice(at, end)).then(function () { sendPartsFrom(item, end); },
                                            function (e) {
                                              sendingParts = false;
                                              item.reject(e);
                                              pump();
                                            });
  }
  function refusal(e) {
    return JSON.stringify([0, String((e && e.message) || e)]);
  }
  // The address is read for every message; it is written anew only when it changed.
  var href = null, hrefJson = '';
  function addressJson() {
    var now = String(location.href);
    if (now !== href) hrefJson = JSON.stringify(href = now);
    return hrefJson;
  }
  // Calls `answer` with the host's reply text: [1, value] or [0, "error"].
  function post(cmd, argsJson, answer) {
    var message = '[' + addressJson() + ',' + JSON.stringify(cmd) + ',' + argsJson + ']';
    transmit(message).then(function (reply) { answer(String(reply)); },
                           function (e) { answer(refusal(e)); });
  }
  function toPage(message) {
    if (link) link.dispatchEvent(new MessageEvent(TO_PAGE, { data: message }));
  }
  // The UTF-8 size of `text` exceeds MAX_BYTES. Each UTF-16 unit takes one to three bytes, so
  // only texts between a third of the bound and the bound need counting.
  function tooLarge(text) {
    if (text.length > MAX_BYTES) return true;
    if (text.length * 3 <= MAX_BYTES) return false;
    var bytes = 0;
    for (var i = 0; i < text.length; i++) {
      var unit = text.charCodeAt(i);
      bytes += unit < 0x80 ? 1 : unit < 0x800 || (unit >= 0xD800 && unit <= 0xDFFF) ? 2 : 3;
    }
    return bytes > MAX_BYTES;
  }
  // "<call>:<length of the command>:<command><arguments as JSON>"
  function onRequest(event) {
    var m = event.data;
    if (typeof m !== 'string') return;
    var colon = m.indexOf(':');
    var second = colon > 0 ? m.indexOf(':', colon + 1) : -1;
    if (second < 0) return;
    var id = Number(m.slice(0, colon)), length = Number(m.slice(colon + 1, second));
    var start = second + 1;
    if (!Number.isSafeInteger(id) || id < 1 || !Number.isSafeInteger(length) || length < 0 ||
        start + length > m.length) return;
    var args = m.slice(start + length);
    // Refused here, inside the page's own process: the host never copies or reads it.
    if (tooLarge(args)) return toPage('[0,' + id + ',' + TOO_LARGE + ']');
    post(m.substr(start, length), args, function (reply) {
      toPage('[0,' + id + ',' + reply + ']');
    });
  }
  function onConnect(event) {
    var node = event.relatedTarget;
    // A node in a document would show the traffic to every listener on its ancestors.
    if (link || !(node instanceof Element) || node.parentNode) return;
    link = node;
    event.preventDefault();
    document.removeEventListener(CONNECT, onConnect, true);
    link.addEventListener(TO_BRIDGE, onRequest);
  }
  document.addEventListener(CONNECT, onConnect, true);
  document.dispatchEvent(new Event(READY));
  // Where this document is about to go, told before the request itself, on the same connection,
  // so the host hears it first: a window its script opens, or a link followed by a click (the
  // user's or a script's) into itself or a new window. A link into a named frame is that frame's.
  function goes(url, window) {
    post(GOES, JSON.stringify({ url: url, window: window }), function () {});
  }
  document.addEventListener(OPENING, function (event) {
    if (typeof event.data === 'string') goes(event.data, true);
  }, true);
  document.addEventListener('click', function (event) {
    var anchor =
        event.target && event.target.closest && event.target.closest('a[href],area[href]');
    if (!anchor || anchor.ownerDocument !== document || anchor.hasAttribute('download')) return;
    var base = document.querySelector('base[target]');
    var target = (anchor.getAttribute('target') || (base && base.getAttribute('target')) || '')
                     .toLowerCase();
    if (target === '_blank') return goes(anchor.href, true);
    if (target === '' || target === '_self' || target === '_top' || target === '_parent') {
      goes(anchor.href, false);
    }
  }, true);

  // Channel messages (JSON text) reach the page in the order they were sent, whichever way each
  // travelled.
  var channels = new Map();
  function deliver(id, index, message, skip) {
    var c = channels.get(id);
    if (!c) channels.set(id, c = { next: 0, pending: new Map() });
    c.pending.set(index, { message: message, skip: skip });
    while (c.pending.has(c.next)) {
      var m = c.pending.get(c.next);
      c.pending.delete(c.next);
      c.next++;
      if (!m.skip) toPage('[2,' + id + ',' + m.message + ']');
    }
  }
  // The host's scripts call these with the page's message or the channel's message as JSON text.
  Object.defineProperty(window, '__vemoBridge', { value: Object.freeze({
    emit: function (message) { toPage(message); },
    channel: function (id, index, message) { deliver(id, index, message, false); },
    channelFetch: function (id, index, key) {
      post(FETCH, JSON.stringify({ key: key }), function (reply) {
        // [1,<message>] (reply_text's form), or a refusal: a message that cannot be fetched is
        // passed over rather than holding up the rest.
        var ok = reply.slice(0, 3) === '[1,';
        deliver(id, index, ok ? reply.slice(3, -1) : '', !ok);
      });
    }
  }) });
})();
)JS";

constexpr std::string_view kConnectEvent = "vemo-bridge-connect";
constexpr std::string_view kReadyEvent = "vemo-bridge-ready";
constexpr std::string_view kOpeningEvent = "vemo-bridge-opening";
// The link's two directions.
constexpr std::string_view kToBridgeEvent = "vemo-bridge-request";
constexpr std::string_view kToPageEvent = "vemo-bridge-reply";

// Every document's own Document.prototype: the setter stays a function (pages that assign
// document.domain keep running) but does nothing, as in an origin-keyed agent cluster. WebKit
// runs it in initial about:blank documents too, so no realm keeps the original setter.
constexpr std::string_view kDomainLockScript = R"JS((function () {
  'use strict';
  var described = Object.getOwnPropertyDescriptor(Document.prototype, 'domain');
  if (!described || !described.configurable) return;
  Object.defineProperty(Document.prototype, 'domain', {
    get: described.get, set: function domain(value) {}, enumerable: described.enumerable,
    configurable: false
  });
})();
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string json_string(std::string_view text) {
  return to_json_text(std::string(text));
}

std::string fill(std::string_view source) {
  std::string text(source);
  replace_all(text, "@HANDLER@", json_string(kMessageHandler));
  replace_all(text, "@CONNECT@", json_string(kConnectEvent));
  replace_all(text, "@READY@", json_string(kReadyEvent));
  replace_all(text, "@FETCH@", json_string(kFetchChannelDataCommand));
  replace_all(text, "@CHANNEL@", json_string(kChannelPrefix));
  replace_all(text, "@OPENING@", json_string(kOpeningEvent));
  replace_all(text, "@TO_BRIDGE@", json_string(kToBridgeEvent));
  replace_all(text, "@TO_PAGE@", json_string(kToPageEvent));
  replace_all(text, "@GOES@", json_string(kTopDocumentGoesCommand));
  replace_all(text, "@MAX_BYTES@", std::to_string(kMaxMessageBytes));
  replace_all(text, "@PART_UNITS@", std::to_string(kPartUnits));
  replace_all(text, "@PART@", json_string(kPartPrefix));
  replace_all(text, "@LAST_PART@", json_string(kLastPartPrefix));
  replace_all(text, "@TOO_LARGE@", json_string(kMessageTooLarge));
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape `\uXXXX` at `at`, or -1.
int escaped_unit(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(int unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(int unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// JSON text may escape a lone surrogate (JSON.stringify does), which the JSON reader refuses as a
// whole. Each such escape becomes \ufffd; pairs and everything else stay as they are. Nothing
// when the text has none, which is nearly always.
std::optional<std::string> replace_lone_surrogates(std::string_view text) {
  std::string fixed;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const int unit = escaped_unit(text, i);
    if (unit < 0) {
      ++i;  // another escape: its second character is not the string's end
      continue;
    }
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
      i += 11;
      continue;
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      if (fixed.empty()) fixed.assign(text);
      fixed.replace(i + 2, 4, "fffd");
    }
    i += 5;
  }
  if (fixed.empty()) return std::nullopt;
  return fixed;
}

}  // namespace

const std::string& page_script() {
  static const std::string script = fill(kPageScript);
  return script;
}

const std::string& domain_lock_script() {
  static const std::string script(kDomainLockScript);
  return script;
}

const std::string& world_script() {
  static const std::string script = fill(kWorldScript);
  return script;
}

Result<Message> read_message(std::string_view text) {
  const std::optional<std::string> fixed = replace_lone_surrogates(text);
  auto parsed = VEMO_TRY(base::parse_json_strict(fixed ? *fixed : text));
  if (!parsed.is_array() || parsed.size() != 3 || !parsed[0].is_string() || !parsed[1].is_string())
    return fail("not [url, command, args]");
  return Message{parsed[0].get<std::string>(), parsed[1].get<std::string>(), std::move(parsed[2])};
}

std::string reply_text(const Reply& reply) {
  std::string text = reply.ok ? "[1," : "[0,";
  text += to_json_text(reply.value, reply.member_order);
  text += ']';
  return text;
}

// The bridge hands these texts on as they are: the page reads them, the bridge never does.
std::string event_script(std::string_view event, const nlohmann::json& payload) {
  const std::string message = fmt::format("[1,{},{}]", json_string(event), to_json_text(payload));
  return fmt::format("window.__vemoBridge&&window.__vemoBridge.emit({})", json_string(message));
}

std::string channel_script(uint64_t channel, uint64_t index, const nlohmann::json& message) {
  return fmt::format("window.__vemoBridge&&window.__vemoBridge.channel({},{},{})", channel, index,
                     json_string(to_json_text(message)));
}

std::string channel_fetch_script(uint64_t channel, uint64_t index, uint64_t key) {
  return fmt::format("window.__vemoBridge&&window.__vemoBridge.channelFetch({},{},{})", channel,
                     index, key);
}

}  // namespace vemo::host::bridge
