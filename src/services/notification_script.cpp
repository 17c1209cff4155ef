// The page's Notification interface, on the notification service.
//
// It runs in the page's world, after window.vemoDesktop is defined and before any script of the
// page. It calls nothing but the service's own granted commands, with arguments the service checks
// again, so a page that tampers with it gains nothing it could not do through window.vemoDesktop
// directly. It takes every built-in it uses when it starts, keeps its state in closures and
// private fields, and builds its arguments without prototypes, so globals or prototypes the page
// replaces later neither see its traffic nor change what it sends.
#include <string>

#include "services/notification.h"

namespace vemo::services {

namespace {

// The script runs once, inside its own function, and defines window.Notification only when
// window.vemoDesktop has a callable invoke. Each construction sends "notify" with the title, the
// body and, when set, the tag, an icon and silent; data never leaves the page. An icon goes only
// when it is 1 to 128 ASCII letters, digits, '-', '_' or '.', with '.' never first. An event for
// an id with no notification is kept only while a notify call is pending, up to 64. Once an id
// arrives, its kept events play after 'show', and when no notify is still pending the others are
// dropped.
constexpr const char* kScript = R"JS((function () {
  'use strict';
  var bridge = window.vemoDesktop;
  if (!bridge || typeof bridge.invoke !== 'function') return;
  var invoke = bridge.invoke;
  var listen = bridge.listen;
  var apply = Reflect.apply;
  var define = Object.defineProperty;
  var text = String;
  var then = Promise.prototype.then;
  var PromiseOf = Promise;
  var EventOf = Event;
  var Target = EventTarget;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var codeAt = String.prototype.charCodeAt;
  var later = window.setTimeout;
  // The service takes theme icon names only; a page's icon address is left out. (No RegExp: its
  // test() calls whatever exec the page put on the prototype.)
  function isIconName(name) {
    if (name.length < 1 || name.length > 128) return false;
    for (var i = 0; i < name.length; i++) {
      var c = apply(codeAt, name, [i]);
      var ok = (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) ||
               c === 45 || c === 95 || (c === 46 && i > 0);
      if (!ok) return false;
    }
    return true;
  }

  function call(command, args) {
    return invoke('plugin:notification|' + command, args);
  }
  function settle(promise, onValue, onError) {
    apply(then, promise, [onValue, onError]);
  }
  function rethrowLater(error) {
    later(function () { throw error; }, 0);
  }

  var permission = 'default';
  var answered = false;  // once the page asked, the answer it got is the value
  settle(call('is_permission_granted', { __proto__: null }), function (granted) {
    if (!answered) permission = granted === true ? 'granted' : granted === false ? 'denied' : 'default';
  }, function () {});

  // Notifications this document showed, by the service's id; events that came before the id
  // did (while a notify call is under way), to be played once it comes.
  var shown = { __proto__: null };
  var early = { __proto__: null };
  var earlyCount = 0;
  var nextEarly = 0;
  var showing = 0;
  var listening = false;
  function fire(notification, type) {
    var event = new EventOf(type);
    try { apply(dispatch, notification, [event]); } catch (e) { rethrowLater(e); }
    var handler = notification['on' + type];
    if (typeof handler === 'function') {
      try { apply(handler, notification, [event]); } catch (e) { rethrowLater(e); }
    }
  }
  function receive(kind, payload) {
    var id = payload.id;
    var notification = shown[id];
    if (!notification) {
      if (showing > 0 && earlyCount < 64) {
        early[nextEarly++] = { __proto__: null, kind: kind, payload: payload };
        earlyCount++;
      }
      return;
    }
    if (kind === 'action') {
      if (payload.actionId === 'default') fire(notification, 'click');
    } else {
      delete shown[id];
      fire(notification, 'close');
    }
  }
  function shownAs(notification, id) {
    shown[id] = notification;
    for (var key in early) {
      var waiting = early[key];
      if (waiting.payload.id !== id && showing > 0) continue;
      delete early[key];
      earlyCount--;
      if (waiting.payload.id === id) receive(waiting.kind, waiting.payload);
    }
  }
  function startListening() {
    if (listening) return;
    listening = true;
    function ignore() {}
    settle(listen('notification-action', function (event) { receive('action', event.payload); }),
           ignore, ignore);
    settle(listen('notification-closed', function (event) { receive('closed', event.payload); }),
           ignore, ignore);
    settle(call('register_listener', { __proto__: null, event: 'action' }), ignore, ignore);
    settle(call('register_listener', { __proto__: null, event: 'closed' }), ignore, ignore);
  }

  class Notification extends Target {
    #id = null;
    #closing = false;
    #title;
    #body;
    #tag;
    #icon;
    #silent;
    #data;
    constructor(title, options) {
      super();
      if (arguments.length < 1) {
        throw new TypeError("Failed to construct 'Notification': 1 argument required.");
      }
      var o = options == null ? { __proto__: null } : options;
      this.#title = text(title);
      this.#body = o.body === undefined ? '' : text(o.body);
      this.#tag = o.tag === undefined ? '' : text(o.tag);
      this.#icon = o.icon === undefined ? '' : text(o.icon);
      this.#silent = !!o.silent;
      this.#data = o.data === undefined ? null : o.data;
      this.onclick = null;
      this.onclose = null;
      this.onerror = null;
      this.onshow = null;
      var args = { __proto__: null, title: this.#title, body: this.#body };
      if (this.#tag) args.tag = this.#tag;
      if (this.#icon && isIconName(this.#icon)) args.icon = this.#icon;
      if (this.#silent) args.silent = true;
      startListening();
      showing++;
      settle(call('notify', args), (id) => {
        showing--;
        this.#id = id;
        fire(this, 'show');
        shownAs(this, id);
        if (this.#closing) this.close();
      }, () => {
        showing--;
        fire(this, 'error');
      });
    }
    get title() { return this.#title; }
    get body() { return this.#body; }
    get tag() { return this.#tag; }
    get icon() { return this.#icon; }
    get silent() { return this.#silent; }
    get data() { return this.#data; }
    close() {
      if (this.#id === null) {
        this.#closing = true;
        return;
      }
      settle(call('remove_active', { __proto__: null, ids: [this.#id] }), function () {},
             function () {});
    }
  }

  define(Notification, 'permission', {
    __proto__: null, enumerable: true, configurable: false,
    get: function () { return permission; }
  });
  define(Notification, 'requestPermission', {
    __proto__: null, enumerable: true, configurable: false, writable: false,
    value: function requestPermission(callback) {
      return new PromiseOf(function (resolve) {
        function finish(answer) {
          if (typeof callback === 'function') {
            try { callback(answer); } catch (e) { rethrowLater(e); }
          }
          resolve(answer);
        }
        settle(call('request_permission', { __proto__: null }), function (answer) {
          answered = true;
          permission = answer === 'granted' || answer === 'denied' ? answer : 'default';
          finish(answer);
        }, function () { finish(permission); });
      });
    }
  });
  define(window, 'Notification', {
    __proto__: null, value: Notification, writable: true, configurable: true, enumerable: false
  });
})();
)JS";

}  // namespace

// Permission starts as 'default' and is then set from is_permission_granted, unless
// requestPermission has answered first. requestPermission hands the answer to both the callback
// and the promise. A failed request gives them the current value instead. Only an action whose
// actionId is 'default' fires 'click'. A closed event forgets the id before 'close' fires, so a
// second one for it is ignored. A close() made before the id is known is only recorded, and the
// notify callback sends it once the id arrives.
const std::string& notification_page_script() {
  // The function-local static is built on the first call, and C++ makes that initialisation
  // thread-safe. Later calls return a reference to the same string.
  static const std::string script = kScript;
  return script;
}

}  // namespace vemo::services
