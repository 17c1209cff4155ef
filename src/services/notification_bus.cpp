/*
 * Asynchronous client of org.freedesktop.Notifications over a connection of its own. Each request
 * becomes an Op held in ops_ under a fresh id: call creates it with a deadline timer, start either
 * sends it or parks it in waiting_ while connect opens a connection, and connected then sends or
 * fails the parked ones. Replies, deadlines and connection failures all end in finish, which
 * removes the Op before running its callback, so whichever comes first wins and any later one
 * finds no Op. GLib callbacks reach the bus only through weak pointers, so one that fires after
 * the bus is gone does nothing.
 */
#include "services/notification_bus.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/session_bus.h"
#include "base/xml_escape.h"
#include "host/timer.h"

namespace vemo::services {

namespace {

constexpr const char* kInterface = "org.freedesktop.Notifications";

// What a GLib callback gets: the bus, if it still exists, and the operation it belongs to.
struct Ticket {
  // Weak, so a reply arriving after the bus is destroyed finds no bus instead of a dangling one.
  std::weak_ptr<NotificationBus> bus;
  uint64_t op;
};

bool remote_error_is(const GError* error, const char* name) {
  base::GCharPtr remote(g_dbus_error_get_remote_error(error));
  // An error that did not come from the remote side has no remote name and counts as no match.
  return remote && std::string_view(remote.get()) == name;
}

}  // namespace

struct NotificationBus::Op {
  std::string method;
  std::string destination;
  base::GVariantPtr params;
  std::string reply_type;
  std::function<void(Reply)> done;
  // One cancellable per operation, so a deadline can stop a single send without touching the
  // others.
  base::GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  host::Timer deadline;
};

// Example: "a\xFFb" validates up to \xFF, appends "a" and the replacement, then resumes at "b",
// giving "a" U+FFFD "b".
std::string bus_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* bad = nullptr;
    // Validates up to the first invalid byte or NUL.
    g_utf8_validate(p, end - p, &bad);
    out.append(p, bad);
    if (bad == end) break;
    // U+FFFD encoded as UTF-8.
    out += "\xEF\xBF\xBD";
    // Skip the bad byte and any continuation bytes that belonged to it.
    p = bad + 1;
    while (p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
  }
  return out;
}

NotificationBus::NotificationBus(std::chrono::milliseconds timeout) : timeout_(timeout) {}

NotificationBus::~NotificationBus() {
  // Aborts a connection still being opened; its callback then finds the bus gone.
  g_cancellable_cancel(lifetime_.get());
  for (auto& [id, op] : ops_) {
    // Pending sends are cancelled, and their `done` callbacks never run.
    g_cancellable_cancel(op->cancellable.get());
  }
  if (connection_) {
    // on_signal holds a raw pointer to this bus, so the subscription must end before the bus does.
    if (subscription_) g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_);
    g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
  }
}

std::string NotificationBus::timeout_text() const {
  return fmt::format("The notification server ({}) did not answer within {} ms", kNotificationsName,
                     timeout_.count());
}

std::string NotificationBus::no_server_text() {
  return fmt::format("No notification server is running on the session bus ({})",
                     kNotificationsName);
}

std::string NotificationBus::error_text(const GError* error) const {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)) {
    return timeout_text();
  }
  if (remote_error_is(error, "org.freedesktop.DBus.Error.ServiceUnknown") ||
      remote_error_is(error, "org.freedesktop.DBus.Error.NameHasNoOwner")) {
    return no_server_text();
  }
  // Stripping works in place, and `error` is const, hence the copy; it removes the remote error
  // name that GDBus puts before the message.
  base::GErrorPtr copy(g_error_copy(error));
  g_dbus_error_strip_remote_error(copy.get());
  return fmt::format("The notification server failed: {}", copy->message);
}

void NotificationBus::call(const char* method, GVariant* params, const char* reply_type,
                           std::function<void(Reply)> done, std::string destination) {
  auto op = std::make_unique<Op>();
  op->method = method;
  op->destination = std::move(destination);
  // Sinking takes ownership of a floating reference (as g_variant_new returns) or adds one to an
  // owned value.
  op->params.reset(params ? g_variant_ref_sink(params) : nullptr);
  op->reply_type = reply_type;
  op->done = std::move(done);
  // Ids only grow, so a late reply or timer holding an old id can never reach a newer operation.
  const uint64_t id = next_op_++;
  // The timer holds only a weak bus and the id, so a timer that fires after the operation finished
  // finds nothing in ops_.
  op->deadline = host::Timer(timeout_, [bus = weak_from_this(), id] {
    if (auto self = bus.lock()) self->deadline_passed(id);
  });
  // Must be in ops_ before start, because send looks the operation up there.
  ops_.emplace(id, std::move(op));
  start(id);
}

void NotificationBus::start(uint64_t id) {
  if (connection_ && !g_dbus_connection_is_closed(connection_.get())) return send(id);
  // Drops the closed connection and its subscription so the next connection starts clean.
  if (connection_) {
    // The bus went away; a new one may be there now.
    g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_);
    subscription_ = 0;
    connection_.reset();
  }
  waiting_.push_back(id);
  // Only one connection attempt at a time; later operations just join waiting_.
  if (!connecting_) connect();
}

void NotificationBus::connect() {
  connecting_ = true;
  base::open_private_session_bus(
      lifetime_.get(), [weak = weak_from_this()](Result<base::GObjectPtr<GDBusConnection>> made) {
        auto self = weak.lock();
        if (!self) {
          // The bus is gone, so the connection just made is closed here instead of being left
          // open.
          if (made) g_dbus_connection_close(made->get(), nullptr, nullptr, nullptr);
          return;
        }
        self->connected(std::move(made));
      });
}

void NotificationBus::connected(Result<base::GObjectPtr<GDBusConnection>> connection) {
  connecting_ = false;
  // Taken out before any send or finish: their callbacks may call again, and such calls either
  // send on the new connection or queue for a fresh attempt without mixing with this batch.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  if (connection) {
    connection_ = std::move(*connection);
    subscribe(connection_.get());
  }
  for (uint64_t id : waiting) {
    if (!ops_.contains(id)) continue;  // its time ran out meanwhile
    if (connection) {
      send(id);
    } else {
      // Every operation that was waiting fails with the same reason.
      finish(id, fail(fmt::format("No D-Bus session bus to reach the notification server: {}",
                                  connection.error())));
    }
  }
}

void NotificationBus::send(uint64_t id) {
  // Callers make sure the id is still in ops_; at() would throw otherwise.
  Op& op = *ops_.at(id);
  // A message rather than a plain call: the answer names the server that sent it.
  base::GObjectPtr<GDBusMessage> message(g_dbus_message_new_method_call(
      op.destination.c_str(), kNotificationsPath, kInterface, op.method.c_str()));
  if (op.params) g_dbus_message_set_body(message.get(), op.params.get());
  // GDBus gets the same time limit as the deadline timer, so either one may end the operation
  // first. The Ticket is allocated here and freed by on_reply.
  g_dbus_connection_send_message_with_reply(
      connection_.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE,
      static_cast<int>(timeout_.count()), nullptr, op.cancellable.get(), on_reply,
      new Ticket{weak_from_this(), id});
}

void NotificationBus::on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  // Owning the ticket ensures it is freed on every return path below.
  std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
  base::GErrorSlot error;
  // Finished even when the bus is gone, so GDBus releases the call.
  base::GObjectPtr<GDBusMessage> reply(g_dbus_connection_send_message_with_reply_finish(
      G_DBUS_CONNECTION(source), result, error.out()));
  auto self = ticket->bus.lock();
  // A reply after the deadline finds its operation already removed and is ignored.
  if (!self || !self->ops_.contains(ticket->op)) return;
  if (!reply) return self->finish(ticket->op, fail(self->error_text(*error.out())));
  base::GErrorSlot remote;
  // An error reply from the server becomes a GError and is worded like any other failure.
  if (g_dbus_message_to_gerror(reply.get(), remote.out())) {
    return self->finish(ticket->op, fail(self->error_text(*remote.out())));
  }
  GVariant* body = g_dbus_message_get_body(reply.get());
  const std::string& wanted = self->ops_.at(ticket->op)->reply_type;
  // Notify expects "(u)" and GetCapabilities "(as)"; a reply with no body fits only "()", as
  // CloseNotification expects.
  const bool fits =
      body ? g_variant_is_of_type(body, G_VARIANT_TYPE(wanted.c_str())) : wanted == "()";
  if (!fits) {
    return self->finish(ticket->op, fail("The notification server failed: its answer has the "
                                         "wrong type"));
  }
  // The sender is the server's unique name, later used to close the notification at the same
  // server.
  const char* sender = g_dbus_message_get_sender(reply.get());
  // The body belongs to the reply message, so a reference of its own is taken before the message
  // is released.
  self->finish(ticket->op, Answer{base::GVariantPtr(body ? g_variant_ref(body) : nullptr),
                                  sender ? sender : ""});
}

void NotificationBus::deadline_passed(uint64_t id) {
  auto it = ops_.find(id);
  if (it == ops_.end()) return;
  // Cancelling stops GDBus from waiting; its on_reply then finds the operation gone.
  g_cancellable_cancel(it->second->cancellable.get());
  finish(id, fail(timeout_text()));
}

void NotificationBus::finish(uint64_t id, Reply result) {
  // Removing first makes finish idempotent: a second finish for the same id finds an empty node,
  // so `done` runs at most once.
  auto node = ops_.extract(id);
  if (node.empty()) return;
  auto op = std::move(node.mapped());
  // `done` may start further calls or even drop the last reference to this bus.
  auto done = std::move(op->done);
  // The Op, with its timer and cancellable, is destroyed before `done` runs, while the bus is
  // certainly still alive.
  op.reset();
  done(std::move(result));
}

void NotificationBus::subscribe(GDBusConnection* connection) {
  // The bus may still hand over a signal another client sent to this connection alone: the
  // receiver takes a signal only from the server that showed the notification.
  subscription_ = g_dbus_connection_signal_subscribe(
      connection, kNotificationsName, kInterface, nullptr, kNotificationsPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
}

void NotificationBus::on_signal(GDBusConnection*, const char* sender, const char*, const char*,
                                const char* name, GVariant* params, gpointer data) {
  auto* self = static_cast<NotificationBus*>(data);
  const std::string_view signal = name;
  // A signal without a sender cannot be matched to a server and is dropped.
  if (!sender) return;
  // The type is checked first so that g_variant_get reads exactly the values it expects.
  if (signal == "ActionInvoked" && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* action = nullptr;
    // "&s" borrows the string from `params`; it is valid only during this callback.
    g_variant_get(params, "(u&s)", &id, &action);
    // Each receiver callback is optional; an unset one means the signal is ignored.
    if (self->signals_.action_invoked) self->signals_.action_invoked({id, sender}, action);
  } else if (signal == "NotificationClosed" &&
             g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(params, "(uu)", &id, &reason);
    if (self->signals_.closed) self->signals_.closed({id, sender}, reason);
  }
}

void NotificationBus::get_capabilities(std::function<void(Result<std::vector<std::string>>)> done) {
  call("GetCapabilities", nullptr, "(as)", [done = std::move(done)](Reply reply) {
    // on_reply has already checked the body type as "(as)", so it can be read without further
    // checks.
    if (!reply) return done(fail(reply.error()));
    std::vector<std::string> capabilities;
    GVariantIter* iter = nullptr;
    g_variant_get(reply->body.get(), "(as)", &iter);
    const char* capability = nullptr;
    while (g_variant_iter_next(iter, "&s", &capability)) capabilities.emplace_back(capability);
    // g_variant_get allocated the iterator, so it is freed here.
    g_variant_iter_free(iter);
    done(std::move(capabilities));
  });
}

void NotificationBus::notify(NotifyRequest request,
                             std::function<void(Result<ServerNotification>)> done) {
  std::weak_ptr<NotificationBus> weak = weak_from_this();
  get_capabilities([weak, request = std::move(request),
                    done = std::move(done)](Result<std::vector<std::string>> caps) mutable {
    auto self = weak.lock();
    // If the bus was destroyed meanwhile, the notification is not sent and `done` never runs.
    if (!self) return;
    if (!caps) return done(fail(caps.error()));
    // Only the body is escaped for a markup server; the summary goes out as plain text.
    const bool markup = std::ranges::find(*caps, "body-markup") != caps->end();
    const std::string body = markup ? base::xml_escape(request.body) : request.body;

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The server expects actions as one flat list of alternating key and label.
    for (const auto& [key, label] : request.actions) {
      g_variant_builder_add(&actions, "s", bus_text(key).c_str());
      g_variant_builder_add(&actions, "s", bus_text(label).c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (request.urgency) {
      g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(*request.urgency));
    }
    if (request.suppress_sound) {
      g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    }
    if (!request.sound_name.empty()) {
      g_variant_builder_add(&hints, "{sv}", "sound-name",
                            g_variant_new_string(bus_text(request.sound_name).c_str()));
    }
    if (!request.desktop_entry.empty()) {
      g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                            g_variant_new_string(bus_text(request.desktop_entry).c_str()));
    }
    // The builders are consumed by g_variant_new; -1 leaves the expiry to the server, and `call`
    // sinks the floating result.
    GVariant* params =
        g_variant_new("(susssasa{sv}i)", bus_text(request.app_name).c_str(), request.replaces_id,
                      bus_text(request.app_icon).c_str(), bus_text(request.summary).c_str(),
                      bus_text(body).c_str(), &actions, &hints, -1);
    self->call("Notify", params, "(u)", [done = std::move(done)](Reply reply) {
      if (!reply) return done(fail(reply.error()));
      guint32 id = 0;
      g_variant_get(reply->body.get(), "(u)", &id);
      // The sender is kept with the id so a later close reaches the same server.
      done(ServerNotification{id, std::move(reply->sender)});
    });
  });
}

void NotificationBus::close(const ServerNotification& notification,
                            std::function<void(Status)> done) {
  call(
      "CloseNotification", g_variant_new("(u)", notification.id), "()",
      [done = std::move(done)](Reply reply) {
        // A server that is gone counts as closed, recognised by its error text; every other
        // failure is passed on.
        if (!reply && reply.error() != no_server_text()) return done(fail(reply.error()));
        done({});
      },
      notification.server.empty() ? kNotificationsName : notification.server);
}

}  // namespace vemo::services
