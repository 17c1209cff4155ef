/*
 * Plays the status-notifier watcher on a D-Bus bus from a private GLib main context on its own
 * thread. The constructor starts that thread, which connects, registers the watcher object,
 * subscribes to signals and requests the watcher's well-known name before releasing the waiting
 * constructor. Callbacks run on that thread and append to the registration, signal and
 * vanished-name lists under the mutex; the accessors copy those lists out under the same mutex.
 * Calls from the test thread go synchronously over the same connection. The destructor quits the
 * loop through its context, joins the thread, then closes the connection.
 */
#include "support/status_watcher.h"

#include <algorithm>
#include <future>

namespace vemo::test {
namespace {

constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

}  // namespace

FakeStatusWatcher::FakeStatusWatcher(const std::string& bus_address) {
  // The constructor blocks on this promise until run() has returned, so `ready_` and `connection_`
  // are set before construction ends, and the captured reference is not used after that.
  std::promise<void> started;
  auto done = started.get_future();
  thread_ = std::thread([this, bus_address, &started] {
    context_ = g_main_context_new();
    // Making the context the thread default makes the connection and its subscriptions dispatch on
    // this loop instead of the global default context.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    run(bus_address);
    // The promise is fulfilled whether or not run() succeeded, so a failed connection still lets
    // the constructor return, with ready() false.
    started.set_value();
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  done.wait();
}

FakeStatusWatcher::~FakeStatusWatcher() {
  // Quitting is scheduled on the watcher's own context so it happens on its thread. The comma
  // expression returns 0, so the source runs only once.
  g_main_context_invoke(
      context_, [](gpointer loop) { return g_main_loop_quit(static_cast<GMainLoop*>(loop)), 0; },
      loop_);
  thread_.join();
  // The connection is closed only after the thread has joined, so no callback runs while it is
  // torn down.
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void FakeStatusWatcher::run(const std::string& address) {
  // As a message-bus connection it authenticates as a client and registers with the bus, which
  // gives it a unique name.
  connection_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  // On failure, `ready_` stays false and no object or subscription is set up.
  if (!connection_) return;
  // The parsed introspection data and the vtable are static: they are built once and shared by
  // every instance. Each instance's pointer arrives as the user data instead.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char* sender, const char*, const char*, const char* method,
         GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeStatusWatcher*>(data);
        if (std::string(method) == "RegisterStatusNotifierItem") {
          const char* service = nullptr;
          g_variant_get(params, "(&s)", &service);
          std::lock_guard lock(self->mutex_);
          // A path alone names an item on the caller's own connection.
          if (service[0] == '/') {
            self->registered_.push_back({sender, service});
          } else {
            self->registered_.push_back({service, "/StatusNotifierItem"});
          }
        }
        // Every method, including RegisterStatusNotifierHost, gets an empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      [](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
         gpointer data) -> GVariant* {
        auto* self = static_cast<FakeStatusWatcher*>(data);
        const std::string property = name;
        // A host is always reported as present and the version is always 0. Each item in the list
        // is bus and path joined, such as ":1.5/MyItem".
        if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (property == "ProtocolVersion") return g_variant_new_int32(0);
        std::lock_guard lock(self->mutex_);
        std::vector<std::string> ids;
        for (const auto& item : self->registered_) ids.push_back(item.bus + item.path);
        std::vector<const char*> items;
        // The pointers point into `ids`, which lives until g_variant_new_strv has copied the
        // strings.
        for (const auto& id : ids) items.push_back(id.c_str());
        return g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
      },
      nullptr,
      {}};
  g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", info->interfaces[0],
                                    &vtable, this, nullptr, nullptr);
  // Any signal on the item interface is recorded from any sender and path, including items that
  // never registered.
  g_dbus_connection_signal_subscribe(
      connection_, nullptr, "org.kde.StatusNotifierItem", nullptr, nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char* sender, const char* path, const char*, const char* signal,
         GVariant*, gpointer data) {
        auto* self = static_cast<FakeStatusWatcher*>(data);
        std::lock_guard lock(self->mutex_);
        self->signals_.push_back(std::string(sender) + " " + path + " " + signal);
      },
      this, nullptr);
  g_dbus_connection_signal_subscribe(
      connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
      "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
         gpointer data) {
        auto* self = static_cast<FakeStatusWatcher*>(data);
        const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
        // Only a name that loses its owner with no new owner counts; handovers and newly owned
        // names are ignored.
        if (old_owner[0] && !new_owner[0]) {
          std::lock_guard lock(self->mutex_);
          self->gone_.emplace_back(name);
        }
      },
      this, nullptr);
  // `ready_` becomes true once the bus answers this request within 5 s.
  GVariant* owned = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (owned) {
    g_variant_unref(owned);
    ready_ = true;
  }
}

std::vector<StatusItem> FakeStatusWatcher::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

std::vector<std::string> FakeStatusWatcher::signals_seen() const {
  std::lock_guard lock(mutex_);
  return signals_;
}

bool FakeStatusWatcher::gone(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return std::ranges::find(gone_, name) != gone_.end();
}

GVariant* FakeStatusWatcher::call(const std::string& name, const std::string& path,
                                  const std::string& interface, const std::string& method,
                                  GVariant* params) const {
  // The call is synchronous with a 5 s timeout. Errors are discarded and show only as a null
  // reply; any reply belongs to the caller.
  return g_dbus_connection_call_sync(connection_, name.c_str(), path.c_str(), interface.c_str(),
                                     method.c_str(), params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                     nullptr, nullptr);
}

std::string FakeStatusWatcher::owner(const std::string& name) const {
  GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetNameOwner", g_variant_new("(s)", name.c_str()));
  // An unowned or unknown name makes the call fail, which gives "".
  if (!reply) return "";
  const char* unique = nullptr;
  g_variant_get(reply, "(&s)", &unique);
  std::string result = unique;
  g_variant_unref(reply);
  return result;
}

GVariant* FakeStatusWatcher::item_property(const StatusItem& item,
                                           const std::string& property) const {
  GVariant* reply = call(item.bus, item.path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", property.c_str()));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  // Properties.Get boxes the value in a variant. The inner value is taken out with its own
  // reference, so it stays valid after the reply is freed and the caller owns it.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

}  // namespace vemo::test
