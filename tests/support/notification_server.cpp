/*
 * Runs a dbus-daemon of its own from a generated session config and points
 * DBUS_SESSION_BUS_ADDRESS at it while the object lives, restoring the earlier value afterwards.
 * On that bus, FakeNotificationServer connects, exports the notifications interface at the
 * standard path and claims the well-known name before its constructor returns. Incoming calls
 * reach handle() through the static on_call trampoline on the default main context, so a test must
 * iterate that loop for replies to go out. handle records each call and either answers it or, when
 * silent, keeps the invocation until destruction. A Notify call can also send back action and
 * close signals.
 */
#include "support/notification_server.h"

#include <cstdlib>
#include <stdexcept>

#include "support/app_process.h"

namespace vemo::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)XML";

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
  // The policy lets any client own any name and send anywhere, and the daemon listens in a
  // directory inside the temporary folder.
  const fs::path config = dir_.path() / "bus.conf";
  write_file(config,
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
             "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:dir=" +
                 dir_.path().string() +
                 "</listen><auth>EXTERNAL</auth>"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  const fs::path out = dir_.path() / "address";
  // Its complaints (it cannot raise its descriptor limit in a container, say) are no test's.
  daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--nofork", "--print-address",
                                           "--config-file=" + config.string()},
                  out, dir_.path() / "daemon.log", SIGTERM);
  // --print-address makes the daemon write its address, and the first line of `out` is read as
  // that address; an empty line throws.
  address_ = first_line(out);
  if (address_.empty()) throw std::runtime_error("dbus-daemon printed no address");
  // The earlier value is kept so the destructor can put it back; if there was none, the variable
  // is unset there instead.
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_address_ = old;
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
  // The process's shared session connection (GtkApplication's, say) ends the process when its
  // bus goes away, unless told otherwise.
  if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(shared, FALSE);
    g_object_unref(shared);
  }
  if (old_address_) {
    setenv("DBUS_SESSION_BUS_ADDRESS", old_address_->c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // The daemon stops last, after the environment no longer names its bus.
  daemon_.reset();
}

FakeNotificationServer::FakeNotificationServer(const std::string& bus_address, Options options)
    : options_(std::move(options)), bus_address_(bus_address) {
  GError* error = nullptr;
  // The two flags make the connection authenticate and register with the bus, which gives it a
  // unique name; a failure becomes an exception carrying GLib's message.
  connection_ = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection_) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("fake notification server: " + message);
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Only method calls are handled, with no property getter or setter; `this` is the user data that
  // on_call casts back.
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  registration_ = g_dbus_connection_register_object(connection_, kPath, node->interfaces[0],
                                                    &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  // Owned before the constructor returns: the first call of a test already finds it.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", kName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  guint32 result = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
  }
  // Reply 1 means this connection became the primary owner. Any other reply, or no reply within
  // 5000 ms, throws.
  if (result != 1) throw std::runtime_error("fake notification server could not own its name");
}

FakeNotificationServer::~FakeNotificationServer() {
  for (auto* invocation : held_) {
    // Answering the held invocations gives each waiting client an error instead of leaving it to
    // its own timeout.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "server stopped");
  }
  g_dbus_connection_unregister_object(connection_, registration_);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

void FakeNotificationServer::on_call(GDBusConnection*, const char*, const char*, const char*,
                                     const char* method, GVariant* params,
                                     GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<FakeNotificationServer*>(self)->handle(method, params, invocation);
}

void FakeNotificationServer::handle(const std::string& method, GVariant* params,
                                    GDBusMethodInvocation* invocation) {
  // Recorded before the silent check, so forge_signals can target a client even when the server
  // never answers it.
  last_caller_ = g_dbus_method_invocation_get_sender(invocation);
  if (options_.silent) {
    held_.push_back(invocation);
    return;
  }
  if (method == "GetCapabilities") {
    ++capability_calls_;
    GVariantBuilder caps;
    g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
    for (const auto& c : options_.capabilities) g_variant_builder_add(&caps, "s", c.c_str());
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
  } else if (method == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "fake", "vemo", "1", "1.2"));
  } else if (method == "Notify") {
    Notification n;
    const char *app, *icon, *summary, *body;
    GVariantIter *actions, *hints;
    gint32 expire = 0;
    // The &s formats borrow strings from params, so each is copied into a std::string below; the
    // two iterators are freed after use.
    g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &n.replaces_id, &icon, &summary, &body,
                  &actions, &hints, &expire);
    n.app_name = app;
    n.icon = icon;
    n.summary = summary;
    n.body = body;
    const char* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) n.actions.emplace_back(action);
    const char* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
      gchar* text = g_variant_print(value, FALSE);
      n.hints[key] = text;
      g_free(text);
      g_variant_unref(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    // A nonzero replaces_id is reused as the id without advancing the counter; otherwise new ids
    // run 1, 2, 3 and so on.
    n.id = n.replaces_id ? n.replaces_id : next_id_++;
    notified_.push_back(n);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
    // Example: the summary "click default" answers Notify first, then sends ActionInvoked(id,
    // "default") and NotificationClosed(id, 2), the dismissed reason.
    if (n.summary.starts_with("click ")) {
      invoke_action(n.id, n.summary.substr(6));
      closed(n.id, 2);
    }
  } else if (method == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(params, "(u)", &id);
    close_calls_.push_back(id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Reason 3 is the one for a close requested by CloseNotification; the id is recorded even if
    // it was never issued.
    closed(id, 3);
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
  }
}

void FakeNotificationServer::invoke_action(uint32_t id, const std::string& key) {
  // A null destination broadcasts the signal to every subscriber on the bus.
  g_dbus_connection_emit_signal(connection_, nullptr, kPath, kName, "ActionInvoked",
                                g_variant_new("(us)", id, key.c_str()), nullptr);
}

void FakeNotificationServer::closed(uint32_t id, uint32_t reason) {
  g_dbus_connection_emit_signal(connection_, nullptr, kPath, kName, "NotificationClosed",
                                g_variant_new("(uu)", id, reason), nullptr);
}

void FakeNotificationServer::forge_signals(uint32_t id, const std::string& key) {
  GDBusConnection* other = g_dbus_connection_new_for_address_sync(
      bus_address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!other) throw std::runtime_error("no second connection to forge signals from");
  // The second connection has its own unique name, so these signals come from a sender that does
  // not own the notifications name; the destination limits them to the last caller.
  g_dbus_connection_emit_signal(other, last_caller_.c_str(), kPath, kName, "ActionInvoked",
                                g_variant_new("(us)", id, key.c_str()), nullptr);
  g_dbus_connection_emit_signal(other, last_caller_.c_str(), kPath, kName, "NotificationClosed",
                                g_variant_new("(uu)", id, 2u), nullptr);
  // Flushed before closing so both signals are sent before the connection goes away.
  g_dbus_connection_flush_sync(other, nullptr, nullptr);
  g_dbus_connection_close_sync(other, nullptr, nullptr);
  g_object_unref(other);
}

}  // namespace vemo::test
