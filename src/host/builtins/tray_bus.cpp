#include "host/builtins/tray_bus.h"

#include <algorithm>

#include "base/session_bus.h"

namespace vemo::host::builtins {
namespace {

using Weak = std::weak_ptr<TrayBus>;

void delete_weak(gpointer data) {
  delete static_cast<Weak*>(data);
}

}  // namespace

TrayBus::~TrayBus() {
  if (opening_) g_cancellable_cancel(opening_.get());
  close();
}

void TrayBus::join(Member& member) {
  members_.push_back(&member);
  if (connection_) {
    member.bus_connected(connection_.get());
    if (watcher_present_) member.watcher_appeared();
    return;
  }
  if (!opening_) open();
}

void TrayBus::leave(Member& member) {
  std::erase(members_, &member);
  if (members_.empty()) close();
}

void TrayBus::open() {
  opening_ = base::adopt(g_cancellable_new());
  base::open_private_session_bus(
      opening_.get(), [weak = weak_from_this()](Result<base::GObjectPtr<GDBusConnection>> made) {
        auto self = weak.lock();
        if (!self) {
          if (made) g_dbus_connection_close(made->get(), nullptr, nullptr, nullptr);
          return;
        }
        self->opened(std::move(made));
      });
}

void TrayBus::opened(Result<base::GObjectPtr<GDBusConnection>> made) {
  opening_.reset();
  if (!made) {
    // Every icon waiting hears why; the next icon made tries again.
    each_member([&](Member& member) { member.bus_failed(made.error()); });
    return;
  }
  if (members_.empty()) {
    g_dbus_connection_close(made->get(), nullptr, nullptr, nullptr);
    return;
  }
  connection_ = std::move(*made);
  closed_id_ = g_signal_connect_data(
      connection_.get(), "closed",
      G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
        if (auto self = static_cast<Weak*>(data)->lock()) self->lost();
      }),
      new Weak(weak_from_this()), [](gpointer data, GClosure*) { delete_weak(data); },
      static_cast<GConnectFlags>(0));
  each_member([&](Member& member) { member.bus_connected(connection_.get()); });
  watch_for_watcher();
}

void TrayBus::watch_for_watcher() {
  // A watcher that is already there is reported at once; a later one (or a restarted one, which
  // has forgotten every item) when it appears.
  watcher_id_ = g_bus_watch_name_on_connection(
      connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer data) {
        auto self = static_cast<Weak*>(data)->lock();
        if (!self) return;
        self->watcher_present_ = true;
        self->each_member([](Member& member) { member.watcher_appeared(); });
      },
      [](GDBusConnection*, const char*, gpointer data) {
        if (auto self = static_cast<Weak*>(data)->lock()) self->watcher_present_ = false;
      },
      new Weak(weak_from_this()), delete_weak);
}

// The bus closed the connection (it went away, or dropped us): the icons on it are gone from every
// host. They keep the reason; the next icon made opens a new connection.
void TrayBus::lost() {
  auto gone = std::move(connection_);
  if (watcher_id_) g_bus_unwatch_name(watcher_id_);
  watcher_id_ = 0;
  if (closed_id_) g_signal_handler_disconnect(gone.get(), closed_id_);
  closed_id_ = 0;
  watcher_present_ = false;
  each_member([](Member& member) { member.bus_failed("the session bus closed the connection"); });
}

// Walks a copy, asking each icon only while it is still a member, so that a callback that ends an
// icon cannot break the walk.
void TrayBus::each_member(const std::function<void(Member&)>& call) {
  const auto members = members_;
  for (Member* member : members) {
    if (std::ranges::find(members_, member) != members_.end()) call(*member);
  }
}

void TrayBus::close() {
  if (watcher_id_) g_bus_unwatch_name(watcher_id_);
  watcher_id_ = 0;
  watcher_present_ = false;
  if (!connection_) return;
  if (closed_id_) g_signal_handler_disconnect(connection_.get(), closed_id_);
  closed_id_ = 0;
  g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  connection_.reset();
}

}  // namespace vemo::host::builtins
