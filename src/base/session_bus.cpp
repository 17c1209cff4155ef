/*
 * Opens a private session-bus connection in two asynchronous steps: a GTask finds the bus address
 * on a worker thread, then on_address, back in the caller's main context, starts the connection,
 * and on_connection hands the result on. One heap-allocated BusConnected travels as user data
 * through both steps and is freed after the last one runs.
 */
#include "base/session_bus.h"

#include <memory>

namespace vemo::base {
namespace {

void on_connection(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back the callback allocated by open_private_session_bus, so it is freed once it has run.
  std::unique_ptr<BusConnected> done(static_cast<BusConnected*>(data));
  GErrorSlot error;
  auto connection = adopt(g_dbus_connection_new_for_address_finish(result, error.out()));
  if (!connection) return (*done)(fail(error.message()));
  (*done)(std::move(connection));
}

void on_address(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BusConnected> done(static_cast<BusConnected*>(data));
  GErrorSlot error;
  GCharPtr address(static_cast<gchar*>(g_task_propagate_pointer(G_TASK(result), error.out())));
  if (!address) return (*done)(fail(error.message()));
  // Ownership of the callback moves on to on_connection, and the task's cancellable is reused, so
  // one cancel covers both steps.
  g_dbus_connection_new_for_address(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, g_task_get_cancellable(G_TASK(result)), on_connection, done.release());
}

}  // namespace

void open_private_session_bus(GCancellable* cancel, BusConnected done) {
  auto task = adopt(g_task_new(nullptr, cancel, on_address, new BusConnected(std::move(done))));
  g_task_run_in_thread(task.get(), [](GTask* t, gpointer, gpointer, GCancellable* cancellable) {
    GError* error = nullptr;
    if (gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable, &error)) {
      g_task_return_pointer(t, address, g_free);
    } else {
      g_task_return_error(t, error);  // the task takes the error
    }
  });
}

}  // namespace vemo::base
