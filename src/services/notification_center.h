#pragma once
// The notification service's state for one launch. The desktop's notification server knows only
// shown notifications; channels, action types, scheduled notifications and the page's listeners
// exist only here, in memory, so that the commands agree with one another while the program
// runs. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "host/app.h"
#include "host/timer.h"
#include "services/notification_bus.h"
#include "services/notification_options.h"

namespace vemo::services::notification {

// The events the page receives (through App::emit_to, to the window that showed the
// notification, while that window holds a listener of the kind).
inline constexpr std::string_view kActionEvent = "notification-action";
inline constexpr std::string_view kClosedEvent = "notification-closed";

// Bounds on what a page can make the service keep.
inline constexpr size_t kMaxPending = 256;
inline constexpr size_t kMaxActive = 1000;
inline constexpr size_t kMaxChannels = 64;
inline constexpr size_t kMaxActionTypes = 256;
inline constexpr size_t kMaxListeners = 256;

class Center : public std::enable_shared_from_this<Center> {
 public:
  explicit Center(std::chrono::milliseconds bus_timeout);
  ~Center();
  Center(const Center&) = delete;
  Center& operator=(const Center&) = delete;

  // Shows the notification now, or keeps it until its schedule is due; `done` gets its id.
  void show(host::App& app, const std::string& window, Options options,
            std::function<void(Result<int64_t>)> done);
  // All of them; the ids in order, or the first failure (the others are shown nonetheless).
  void show_all(host::App& app, const std::string& window, std::vector<Options> list,
                std::function<void(Result<nlohmann::json>)> done);
  // Closes shown notifications (all when `ids` is empty); unknown ids are passed over.
  void close(host::App& app, std::optional<std::vector<int64_t>> ids,
             std::function<void(Status)> done);
  // Drops scheduled notifications before they are shown (all when `ids` is empty).
  void cancel(std::optional<std::vector<int64_t>> ids);
  nlohmann::json active() const;
  nlohmann::json pending() const;

  [[nodiscard]] Status create_channel(Channel channel);
  void delete_channel(const std::string& id);
  nlohmann::json channels() const;
  [[nodiscard]] Status register_action_types(std::vector<ActionType> types);

  [[nodiscard]] Result<int64_t> add_listener(host::App& app, const std::string& window,
                                             std::string_view kind);
  void remove_listener(int64_t id);

  // Whether a notification server answers on the session bus.
  void probe_server(host::App& app, std::function<void(bool)> done);

 private:
  struct Shown {
    int64_t id;
    std::string window;
    Options options;
    ServerNotification server;
  };
  struct Scheduled {
    int64_t id;
    std::string window;
    Options options;
    host::Timer timer;
  };
  struct Listener {
    std::string window;
    std::string kind;
  };
  // A signal about a notification whose Notify answer is not processed yet: GDBus may hand the
  // server's signals over before the answer that was sent ahead of them.
  struct EarlySignal {
    ServerNotification notification;
    std::optional<std::string> action;  // else closed
    uint32_t reason = 0;
  };

  void bind(host::App& app);
  [[nodiscard]] Status check_references(const Options& options) const;
  NotifyRequest request_for(const std::string& window, const Options& options) const;
  void deliver(int64_t id, const std::string& window, Options options,
               std::function<void(Result<int64_t>)> done);
  void schedule(Scheduled entry);
  void due(int64_t id);
  void forget_shown(std::vector<Shown>::iterator it, std::string_view reason);
  void emit(const std::string& window, std::string_view kind, nlohmann::json payload) const;
  std::vector<Shown>::iterator find_shown(const ServerNotification& notification);
  void on_action(const ServerNotification& notification, const std::string& action);
  void on_closed(const ServerNotification& notification, uint32_t reason);
  void keep_early(EarlySignal signal);

  std::shared_ptr<NotificationBus> bus_;
  std::optional<host::AppHandle> app_;
  std::string app_name_;
  std::string desktop_entry_;
  int64_t next_id_ = 1;
  std::vector<Shown> shown_;  // oldest first
  std::map<int64_t, Scheduled> scheduled_;
  std::vector<Channel> channels_;  // in creation order
  std::map<std::string, ActionType, std::less<>> action_types_;
  std::map<int64_t, Listener> listeners_;
  std::string last_server_;  // the server that answered the last Notify
  int notifying_ = 0;        // Notify calls under way
  std::vector<EarlySignal> early_;
  int64_t next_listener_ = 1;
};

}  // namespace vemo::services::notification
