#pragma once
// The one private session-bus connection every status icon of the program shares, and the one
// watch for the status-area watcher on it. A connection per icon cost a descriptor each, so a page
// making icons in a loop ran the process out of them; shared, the icons cost none.
//
// Opened when the first icon joins and closed when the last one leaves: hosts drop every item of
// a connection when its unique name leaves the bus, which is the only "gone" the protocol has for
// items registered by object path, and no idle connection is kept. Main thread only.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "base/result.h"

namespace vemo::host::builtins {

inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

class TrayBus : public std::enable_shared_from_this<TrayBus> {
 public:
  // One icon on the connection.
  class Member {
   public:
    virtual ~Member() = default;
    // The connection is open: offer the icon's objects on it.
    virtual void bus_connected(GDBusConnection* connection) = 0;
    // There is no connection, for the reason given.
    virtual void bus_failed(const std::string& why) = 0;
    // A status-area watcher is on the bus (again): register with it.
    virtual void watcher_appeared() = 0;
  };

  TrayBus() = default;
  ~TrayBus();
  TrayBus(const TrayBus&) = delete;
  TrayBus& operator=(const TrayBus&) = delete;

  // `member` hears of the connection (at once when it is open) until it leaves; it must leave
  // before it is destroyed.
  void join(Member& member);
  void leave(Member& member);

 private:
  void open();
  void opened(Result<base::GObjectPtr<GDBusConnection>> made);
  void watch_for_watcher();
  void lost();
  void each_member(const std::function<void(Member&)>& call);
  // Stops watching and closes the connection (its names and objects go with it).
  void close();

  std::vector<Member*> members_;
  base::GObjectPtr<GDBusConnection> connection_;
  base::GObjectPtr<GCancellable> opening_;  // set while an open is under way
  guint watcher_id_ = 0;
  gulong closed_id_ = 0;
  bool watcher_present_ = false;
};

}  // namespace vemo::host::builtins
