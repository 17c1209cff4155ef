#pragma once
// A connection of the caller's own to the session bus. Unlike the process's shared connection it
// does not end the process when the bus goes away, it can be replaced once closed, and the names
// and objects on it go with it when the caller closes it.
#include <gio/gio.h>

#include <functional>

#include "base/glib_ptr.h"
#include "base/result.h"

namespace vemo::base {

using BusConnected = std::function<void(Result<GObjectPtr<GDBusConnection>>)>;

// Opens the connection without blocking the calling thread: finding the bus's address may start a
// bus (autolaunch) and wait for it, so that step runs on a worker thread. `done` runs once in the
// calling thread's main context with the connection or the error's text; a cancelled `cancel`
// gives an error. A `done` whose owner has gone meanwhile closes the connection it gets.
void open_private_session_bus(GCancellable* cancel, BusConnected done);

}  // namespace vemo::base
