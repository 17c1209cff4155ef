/*
 * Keeps the notification service's state for one launch and drives the desktop notification server
 * through a NotificationBus. A show request is checked against the registered channels and action
 * types. It is then either delivered at once, with request_for building the Notify call and
 * deliver recording the answer in shown_, or parked in scheduled_ under a timer that calls due.
 * The bus's action and closed signals are matched back to shown_ by server id and server name, and
 * emit turns them into page events only while the window holds a listener of that kind. Signals
 * that arrive before their Notify answer is processed wait in early_ and are replayed after it.
 */
#include "services/notification_center.h"

#include <fmt/format.h>

#include <algorithm>

namespace vemo::services::notification {

namespace {

using nlohmann::json;

// A due time far away is checked again after this long rather than trusted to one long timer
// (the clock may be changed in between).
constexpr int64_t kLongestWaitMs = 60 * 60 * 1000;

// Wall-clock time on the same scale as schedule_at; because a clock change moves it, due checks
// the time again.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Maps the server's close codes 1 to 3 to the words the page sees; any other code becomes
// "undefined".
std::string_view closed_reason(uint32_t reason) {
  switch (reason) {
    case 1:
      return "expired";
    case 2:
      return "dismissed";
    case 3:
      return "closed";
    default:
      return "undefined";
  }
}

// An absent list selects every id; a present list, even an empty one, selects only the ids it
// holds, so an empty list selects none.
bool selected(const std::optional<std::vector<int64_t>>& ids, int64_t id) {
  return !ids || std::ranges::find(*ids, id) != ids->end();
}

}  // namespace

Center::Center(std::chrono::milliseconds bus_timeout)
    : bus_(std::make_shared<NotificationBus>(bus_timeout)) {
  // The bus is this object's own and never outlives it: its callbacks may use `this`.
  bus_->on_signals({
      .action_invoked = [this](const ServerNotification& n,
                               const std::string& action) { on_action(n, action); },
      .closed = [this](const ServerNotification& n, uint32_t reason) { on_closed(n, reason); },
  });
}

Center::~Center() = default;

// Takes the app handle, product name and identifier on the first call only; later calls, even with
// another App, change nothing, and emit stays silent until this has run.
void Center::bind(host::App& app) {
  if (app_) return;
  app_ = app.handle();
  app_name_ = app.config().product_name;
  desktop_entry_ = app.config().identifier;
}

// Refuses options that name both an action type and inline actions, a channel not created, or an
// action type not registered. An empty id means none was given and is not looked up. Ids are
// dumped as JSON so the message shows them as quoted strings.
Status Center::check_references(const Options& o) const {
  if (!o.action_type_id.empty() && !o.actions.empty()) {
    return fail("give either actionTypeId or actions, not both");
  }
  if (!o.channel_id.empty() &&
      std::ranges::none_of(channels_, [&](const Channel& c) { return c.id == o.channel_id; })) {
    return fail(fmt::format("no notification channel with the id {}", json(o.channel_id).dump()));
  }
  if (!o.action_type_id.empty() && !action_types_.contains(o.action_type_id)) {
    return fail(fmt::format("no action type with the id {} (register_action_types first)",
                            json(o.action_type_id).dump()));
  }
  return {};
}

// Options left unset fall back to the channel's settings. Example: no urgency with a channel of
// importance 4 gives urgency 1; silent unset with a silent channel gives suppress_sound true.
NotifyRequest Center::request_for(const std::string& window, const Options& o) const {
  NotifyRequest r;
  r.app_name = app_name_;
  r.desktop_entry = desktop_entry_;
  // Without an icon of its own a notification shows the application's.
  r.app_icon = o.icon.empty() ? desktop_entry_ : o.icon;
  r.summary = o.title;
  r.body = o.body;
  // Checked when the notification was asked for; a channel or type removed since is passed over.
  auto channel =
      std::ranges::find_if(channels_, [&](const Channel& c) { return c.id == o.channel_id; });
  const Channel* ch = channel != channels_.end() ? &*channel : nullptr;
  r.urgency = o.urgency;
  if (!r.urgency && ch) r.urgency = urgency_for_importance(ch->importance);
  r.suppress_sound = o.silent.value_or(ch && ch->silent);
  r.sound_name = !o.sound.empty() ? o.sound : ch ? ch->sound : "";
  // "default" is the action a server reports for a click on the notification itself.
  r.actions.emplace_back("default", "Open");
  // A registered type's actions take the place of the inline list; check_references lets only one
  // of the two be given, so this picks whichever was given.
  const std::vector<Action>* actions = &o.actions;
  if (auto type = action_types_.find(o.action_type_id); type != action_types_.end()) {
    actions = &type->second.actions;
  }
  for (const auto& a : *actions) r.actions.emplace_back(a.id, a.title);
  // With a tag, the request replaces this window's shown notification with the same tag; the loop
  // keeps the last match, and shown_ is oldest first, so the newest one wins.
  if (!o.tag.empty()) {
    for (const auto& s : shown_) {
      // Ids of a server that has gone name another server's notifications.
      if (s.window == window && s.options.tag == o.tag && s.server.server == last_server_) {
        r.replaces_id = s.server.id;
      }
    }
  }
  return r;
}

void Center::show(host::App& app, const std::string& window, Options options,
                  std::function<void(Result<int64_t>)> done) {
  bind(app);
  if (auto ok = check_references(options); !ok) return done(fail(ok.error()));
  // Scheduled and shown notifications draw ids from one sequence, and the id is taken before the
  // bound on scheduled entries is checked.
  const int64_t id = next_id_++;
  // Example: a time one second ahead parks the entry; a time at or before now_ms() falls through
  // to deliver at once.
  if (options.schedule_at && *options.schedule_at > now_ms()) {
    if (scheduled_.size() >= kMaxPending) {
      return done(fail(fmt::format("too many scheduled notifications (at most {})", kMaxPending)));
    }
    schedule({id, window, std::move(options), {}});
    // done gets the id at once; a later delivery failure reaches the page through due as a closed
    // event.
    return done(id);
  }
  deliver(id, window, std::move(options), std::move(done));
}

void Center::deliver(int64_t id, const std::string& window, Options options,
                     std::function<void(Result<int64_t>)> done) {
  NotifyRequest request = request_for(window, options);
  // While this counter is above zero, on_action and on_closed keep signals they cannot match
  // instead of dropping them.
  ++notifying_;
  bus_->notify(
      std::move(request), [this, id, window, options = std::move(options),
                           done = std::move(done)](Result<ServerNotification> server) mutable {
        --notifying_;
        std::vector<EarlySignal> early;
        if (server) {
          // Remembered so that request_for only replaces ids issued by the server that is
          // answering now.
          last_server_ = server->server;
          // Moves out the held signals that name exactly this notification, by id and by server,
          // so they can be replayed once it is in shown_.
          for (auto it = early_.begin(); it != early_.end();) {
            if (it->notification.id != server->id || it->notification.server != server->server) {
              ++it;
              continue;
            }
            early.push_back(std::move(*it));
            it = early_.erase(it);
          }
        }
        // With no Notify left outstanding, the held signals that remain cannot belong to any
        // notification of ours.
        if (notifying_ == 0) early_.clear();
        if (!server) return done(fail(server.error()));
        // A notification that replaced one of ours (same tag) takes its place.
        if (auto replaced = find_shown(*server); replaced != shown_.end()) shown_.erase(replaced);
        // At kMaxActive the oldest entry is dropped, without a closed event, before the new one is
        // added.
        if (shown_.size() >= kMaxActive) shown_.erase(shown_.begin());
        shown_.push_back({id, window, std::move(options), *server});
        // The page has the id before it hears of a click or close of it.
        done(id);
        // Replayed only now, after shown_ holds the entry, so find_shown matches them and the page
        // learns the id before the events.
        for (const auto& signal : early) {
          if (signal.action) {
            on_action(signal.notification, *signal.action);
          } else {
            on_closed(signal.notification, signal.reason);
          }
        }
      });
}

// Checks every entry before showing any, so one bad reference refuses the whole batch. After that
// each entry goes through show. The shared Batch fills its slots by index, and the last callback
// reports either all ids in input order or the lowest-index failure. Example: results [4, error,
// 6] report "notification 1: ...".
void Center::show_all(host::App& app, const std::string& window, std::vector<Options> list,
                      std::function<void(Result<json>)> done) {
  bind(app);
  for (size_t i = 0; i < list.size(); ++i) {
    if (auto ok = check_references(list[i]); !ok) {
      return done(fail(fmt::format("notification {}: {}", i, ok.error())));
    }
  }
  struct Batch {
    std::vector<Result<int64_t>> results;
    size_t left;
    std::function<void(Result<json>)> done;
  };
  auto batch = std::make_shared<Batch>(
      Batch{std::vector<Result<int64_t>>(list.size(), fail("")), list.size(), std::move(done)});
  for (size_t i = 0; i < list.size(); ++i) {
    show(app, window, std::move(list[i]), [batch, i](Result<int64_t> result) {
      batch->results[i] = std::move(result);
      if (--batch->left > 0) return;
      json ids = json::array();
      for (size_t k = 0; k < batch->results.size(); ++k) {
        const auto& r = batch->results[k];
        if (!r) return batch->done(fail(fmt::format("notification {}: {}", k, r.error())));
        ids.push_back(*r);
      }
      batch->done(std::move(ids));
    });
  }
}

// Waits until the due time, clamped to 0 through kLongestWaitMs; due checks again and reschedules
// when the time has not come. Example: three hours ahead takes three one-hour timers.
// weak_from_this is empty unless the Center is owned by a shared_ptr, in which case the timer does
// nothing.
void Center::schedule(Scheduled entry) {
  const int64_t wait =
      std::clamp<int64_t>(*entry.options.schedule_at - now_ms(), 0, kLongestWaitMs);
  entry.timer =
      host::Timer(std::chrono::milliseconds(wait), [center = weak_from_this(), id = entry.id] {
        if (auto self = center.lock()) self->due(id);
      });
  const int64_t id = entry.id;
  scheduled_.insert_or_assign(id, std::move(entry));
}

void Center::due(int64_t id) {
  auto it = scheduled_.find(id);
  // A missing entry was cancelled; an entry still early, because of the one-hour cap or a clock
  // change, is scheduled again.
  if (it == scheduled_.end()) return;
  Scheduled entry = std::move(it->second);
  scheduled_.erase(it);
  if (*entry.options.schedule_at > now_ms()) return schedule(std::move(entry));
  // Copied so the callback can keep it after entry is gone.
  const std::string window = entry.window;
  deliver(id, window, std::move(entry.options), [this, id, window](Result<int64_t> shown) {
    // Nobody waits for this answer any more: a failure reaches the page as a closed event.
    if (!shown) {
      emit(window, "closed", {{"id", id}, {"reason", "failed"}, {"error", shown.error()}});
    }
  });
}

// Touches only scheduled entries; shown notifications stay, and no event is sent.
void Center::cancel(std::optional<std::vector<int64_t>> ids) {
  for (auto it = scheduled_.begin(); it != scheduled_.end();) {
    if (!selected(ids, it->first)) {
      ++it;
      continue;
    }
    it = scheduled_.erase(it);
  }
}

// Takes the matching shown entries first, because answers and signals change shown_ while the
// calls run. The shared Closing counts answers and keeps only the first error. done runs once,
// after every answer, or at once when nothing matches.
void Center::close(host::App& app, std::optional<std::vector<int64_t>> ids,
                   std::function<void(Status)> done) {
  bind(app);
  std::vector<std::pair<int64_t, ServerNotification>> targets;
  for (const auto& s : shown_) {
    if (selected(ids, s.id)) targets.emplace_back(s.id, s.server);
  }
  if (targets.empty()) return done({});
  struct Closing {
    size_t left;
    std::optional<std::string> error;
    std::function<void(Status)> done;
  };
  auto closing = std::make_shared<Closing>(Closing{targets.size(), std::nullopt, std::move(done)});
  for (const auto& [id, server] : targets) {
    bus_->close(server, [this, closing, id](Status closed) {
      if (!closed) {
        if (!closing->error) closing->error = closed.error();
      } else {
        // The server's own NotificationClosed may come before or after this answer; whichever
        // is first reports the close, once.
        auto it = std::ranges::find_if(shown_, [&](const Shown& s) { return s.id == id; });
        if (it != shown_.end()) forget_shown(it, "closed");
      }
      if (--closing->left > 0) return;
      if (closing->error) return closing->done(fail(*closing->error));
      closing->done({});
    });
  }
}

void Center::forget_shown(std::vector<Shown>::iterator it, std::string_view reason) {
  // Copied before erase, which destroys the entry the iterator points to.
  const int64_t id = it->id;
  const std::string window = it->window;
  shown_.erase(it);
  emit(window, "closed", {{"id", id}, {"reason", reason}});
}

json Center::active() const {
  json list = json::array();
  for (const auto& s : shown_) list.push_back(describe(s.id, s.options));
  return list;
}

json Center::pending() const {
  json list = json::array();
  // std::map keeps these in ascending id order.
  for (const auto& [id, entry] : scheduled_) list.push_back(describe(id, entry.options));
  return list;
}

// An id that already exists is overwritten in place and keeps its position, so only new ids count
// against kMaxChannels.
Status Center::create_channel(Channel channel) {
  auto it = std::ranges::find_if(channels_, [&](const Channel& c) { return c.id == channel.id; });
  if (it != channels_.end()) {
    *it = std::move(channel);
    return {};
  }
  if (channels_.size() >= kMaxChannels) {
    return fail(fmt::format("too many notification channels (at most {})", kMaxChannels));
  }
  channels_.push_back(std::move(channel));
  return {};
}

// Shown notifications keep their settings; a scheduled one naming this id is delivered without the
// channel's settings, and new requests naming it fail in check_references.
void Center::delete_channel(const std::string& id) {
  std::erase_if(channels_, [&](const Channel& c) { return c.id == id; });
}

json Center::channels() const {
  json list = json::array();
  for (const auto& c : channels_) list.push_back(describe(c));
  return list;
}

// Counts only ids not yet registered, so re-registering existing types never hits the bound. The
// check runs before any insert, so a refused call changes nothing. A duplicate id within one call
// is counted twice, and its later entry wins.
Status Center::register_action_types(std::vector<ActionType> types) {
  size_t added = 0;
  for (const auto& t : types) added += action_types_.contains(t.id) ? 0 : 1;
  if (action_types_.size() + added > kMaxActionTypes) {
    return fail(fmt::format("too many action types (at most {})", kMaxActionTypes));
  }
  for (auto& t : types) {
    std::string id = t.id;
    action_types_.insert_or_assign(std::move(id), std::move(t));
  }
  return {};
}

Result<int64_t> Center::add_listener(host::App& app, const std::string& window,
                                     std::string_view kind) {
  bind(app);
  if (listeners_.size() >= kMaxListeners) {
    return fail(fmt::format("too many notification listeners (at most {})", kMaxListeners));
  }
  // Listener ids have their own counter, separate from notification ids.
  const int64_t id = next_listener_++;
  listeners_.emplace(id, Listener{window, std::string(kind)});
  return id;
}

void Center::remove_listener(int64_t id) {
  listeners_.erase(id);
}

// Does nothing before bind or when the window has no listener of this kind. Any kind other than
// "action" is sent as the closed event. The window and payload are captured by value into the
// main-thread task.
void Center::emit(const std::string& window, std::string_view kind, json payload) const {
  if (!app_) return;
  const bool listening = std::ranges::any_of(listeners_, [&](const auto& entry) {
    return entry.second.window == window && entry.second.kind == kind;
  });
  if (!listening) return;
  const std::string_view event = kind == "action" ? kActionEvent : kClosedEvent;
  app_->run_on_main_thread([window, event, payload = std::move(payload)](host::App& app) mutable {
    app.emit_to(window, event, std::move(payload));
  });
}

void Center::keep_early(EarlySignal signal) {
  constexpr size_t kMaxEarly = 64;
  // Holds at most 64 signals; when full, the oldest is dropped.
  if (early_.size() >= kMaxEarly) early_.erase(early_.begin());
  early_.push_back(std::move(signal));
}

// Matches on both the id and the server name, since two servers can issue the same id.
std::vector<Center::Shown>::iterator Center::find_shown(const ServerNotification& n) {
  return std::ranges::find_if(
      shown_, [&](const Shown& s) { return s.server.id == n.id && s.server.server == n.server; });
}

void Center::on_action(const ServerNotification& n, const std::string& action) {
  auto it = find_shown(n);
  if (it == shown_.end()) {
    // Another program's notification, or one of ours whose answer is still on its way.
    if (notifying_ > 0) keep_early({n, action});
    return;
  }
  emit(it->window, "action", {{"id", it->id}, {"actionId", action}});
}

void Center::on_closed(const ServerNotification& n, uint32_t reason) {
  auto it = find_shown(n);
  if (it == shown_.end()) {
    if (notifying_ > 0) keep_early({n, std::nullopt, reason});
    return;
  }
  forget_shown(it, closed_reason(reason));
}

// Reports only whether GetCapabilities answered; the list itself is discarded.
void Center::probe_server(host::App& app, std::function<void(bool)> done) {
  bind(app);
  bus_->get_capabilities(
      [done = std::move(done)](Result<std::vector<std::string>> caps) { done(caps.has_value()); });
}

}  // namespace vemo::services::notification
