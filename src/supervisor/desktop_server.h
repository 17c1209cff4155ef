#pragma once
// `DesktopServer`: the running background server as shared application state, and the monitor
// that watches it.
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/process.h"
#include "base/result.h"
#include "base/thread.h"
#include "supervisor/monitor.h"

namespace vemo::supervisor {

// The slot is filled once, at readiness, and emptied by the first stop(). Destroying it stops the
// server and ends the monitor before it is gone.
class DesktopServer {
 public:
  explicit DesktopServer(base::Child child);
  ~DesktopServer();
  DesktopServer(const DesktopServer&) = delete;
  DesktopServer& operator=(const DesktopServer&) = delete;

  // Takes the child out and ends its process group (SIGTERM now, SIGKILL 2 s later if anything of
  // it is left); the monitor ends too. Returns at once; later calls do nothing.
  void stop();

  // What a look at the slot finds, holding the lock only for a non-blocking status query.
  [[nodiscard]] Result<ServerCheck> check();

  // Starts the "server-monitor" thread, once; it runs until the server ends or is stopped.
  void watch(MonitorTarget target);

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
  std::shared_ptr<base::StopSignal> monitor_stop_ = std::make_shared<base::StopSignal>();
  std::mutex monitor_mutex_;
  std::optional<std::thread> monitor_;
};

}  // namespace vemo::supervisor
