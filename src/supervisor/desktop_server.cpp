#include "supervisor/desktop_server.h"

#include "supervisor/process_tree.h"

namespace vemo::supervisor {

// Shared with the monitor thread, which must not hold the DesktopServer itself: the last holder
// would then destroy it, and join the monitor, on the monitor's own thread.
struct DesktopServer::Slot {
  std::mutex mutex;
  std::optional<base::Child> child;

  Result<ServerCheck> check() {
    std::lock_guard lock(mutex);
    if (!child) return ServerCheck{};
    // Observed, not reaped: the stop path still signals the group by the child's pid.
    auto status = VEMO_TRY(child->peek_exit());
    if (!status.has_value()) return ServerCheck{ServerCheck::Kind::Running, 0};
    return ServerCheck{ServerCheck::Kind::Exited, *status};
  }
};

DesktopServer::DesktopServer(base::Child child) : slot_(std::make_shared<Slot>()) {
  slot_->child = std::move(child);
}

DesktopServer::~DesktopServer() {
  stop();
  std::optional<std::thread> monitor;
  {
    std::lock_guard lock(monitor_mutex_);
    monitor.swap(monitor_);
  }
  if (monitor && monitor->joinable()) monitor->join();
}

void DesktopServer::stop() {
  std::optional<base::Child> child;
  {
    std::lock_guard lock(slot_->mutex);
    child.swap(slot_->child);
  }
  monitor_stop_->request();
  if (child) terminate_process_tree(std::move(*child));
}

Result<ServerCheck> DesktopServer::check() {
  return slot_->check();
}

void DesktopServer::watch(MonitorTarget target) {
  std::lock_guard lock(monitor_mutex_);
  if (monitor_ || monitor_stop_->requested()) return;
  auto thread = base::start_thread(
      "server-monitor", [slot = slot_, stop = monitor_stop_, target = std::move(target)] {
        run_monitor(
            target, [&] { return slot->check(); }, *stop);
      });
  // Watching is a diagnostic; the application runs on without it.
  if (thread) monitor_ = std::move(*thread);
}

}  // namespace vemo::supervisor
