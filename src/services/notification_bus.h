#pragma once
// A client of the desktop's notification server (org.freedesktop.Notifications on the session
// bus). Every call is asynchronous and ends within the time limit, with the answer or an error
// text; nothing here ever blocks the main thread on the bus. Main thread only.
#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/glib_ptr.h"
#include "base/result.h"

namespace vemo::services {

inline constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

// One Notify call, in the server's terms.
struct NotifyRequest {
  std::string app_name;
  uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;  // plain text: escaped here when the server reads markup
  std::vector<std::pair<std::string, std::string>> actions;  // key, label
  std::optional<uint8_t> urgency;                            // 0 low, 1 normal, 2 critical
  bool suppress_sound = false;
  std::string sound_name;
  std::string desktop_entry;
};

// A notification as the server that shows it knows it: its id there, and that server's unique
// bus name (ids are the server's own: another server, or the next one, reuses them).
struct ServerNotification {
  uint32_t id = 0;
  std::string server;
};

// What a server reports about the notifications it shows; `server` is the sender's unique name,
// stamped by the bus.
struct NotificationSignals {
  std::function<void(const ServerNotification&, const std::string& action)> action_invoked;
  std::function<void(const ServerNotification&, uint32_t reason)> closed;
};

class NotificationBus : public std::enable_shared_from_this<NotificationBus> {
 public:
  explicit NotificationBus(std::chrono::milliseconds timeout);
  ~NotificationBus();
  NotificationBus(const NotificationBus&) = delete;
  NotificationBus& operator=(const NotificationBus&) = delete;

  // Receives the signals of the server about notifications of any program; the receiver picks
  // its own by id.
  void on_signals(NotificationSignals receiver) { signals_ = std::move(receiver); }

  void get_capabilities(std::function<void(Result<std::vector<std::string>>)> done);
  // Asks for the capabilities first: the body is escaped only for a server that reads markup
  // (a page's "<img src=...>" would otherwise make the server load a file of its choosing).
  void notify(NotifyRequest request, std::function<void(Result<ServerNotification>)> done);
  // Asks the server that showed the notification, by its unique name: the server that owns the
  // name now may be another one, with its own notification under that id. A server that is gone
  // took its notifications with it: that counts as closed.
  void close(const ServerNotification& notification, std::function<void(Status)> done);

 private:
  struct Op;
  struct Answer {
    base::GVariantPtr body;  // null for an answer without values
    std::string sender;
  };
  using Reply = Result<Answer>;
  // Calls `method` on the server with `params` (floating or owned reference, taken over), the
  // reply checked against `reply_type`; `done` runs exactly once unless the bus is destroyed.
  void call(const char* method, GVariant* params, const char* reply_type,
            std::function<void(Reply)> done, std::string destination = kNotificationsName);
  void start(uint64_t id);
  void connect();
  void connected(Result<base::GObjectPtr<GDBusConnection>> connection);
  void send(uint64_t id);
  void finish(uint64_t id, Reply result);
  void subscribe(GDBusConnection* connection);
  std::string timeout_text() const;
  static std::string no_server_text();
  std::string error_text(const GError* error) const;

  static void on_reply(GObject* source, GAsyncResult* result, gpointer data);
  void deadline_passed(uint64_t id);
  static void on_signal(GDBusConnection*, const char* sender, const char*, const char*,
                        const char* name, GVariant* params, gpointer data);

  std::chrono::milliseconds timeout_;
  // A connection of its own rather than the process's shared one: the shared one ends the
  // process when the bus goes away, and once closed it is never replaced.
  base::GObjectPtr<GDBusConnection> connection_;
  bool connecting_ = false;
  std::vector<uint64_t> waiting_;  // operations waiting for the connection
  base::GObjectPtr<GCancellable> lifetime_{g_cancellable_new()};
  guint subscription_ = 0;
  NotificationSignals signals_;
  uint64_t next_op_ = 1;
  std::map<uint64_t, std::unique_ptr<Op>> ops_;
};

// `text` as D-Bus carries it: valid UTF-8 without NUL characters (both become U+FFFD).
std::string bus_text(std::string_view text);

}  // namespace vemo::services
