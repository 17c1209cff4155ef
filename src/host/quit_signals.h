#pragma once
// SIGTERM, SIGINT and SIGHUP (the desktop asking the program to quit) are acted on by a thread of
// their own rather than by the main loop: setup blocks the main thread for long waits, and a quit
// must end those at once.
//
// The signals are caught, not blocked: a handler only writes the signal's number to a pipe that
// the thread reads. Blocking them would be inherited by every child GLib or WebKit starts (their
// spawners keep the parent's mask), and a program the page opened would then ignore SIGTERM; a
// caught signal goes back to its default action in a child at exec.
#include <functional>
#include <thread>

#include "base/unique_fd.h"

namespace vemo::host {

// Installs the handlers; signals that arrive before a QuitSignalThread runs wait for it. The
// program calls it first thing; calling it again changes nothing.
void catch_quit_signals();

// The thread "quit-signals": calls `on_signal` on that thread for each quit signal caught while
// it runs (and for those caught before it started). Destroying it stops and joins the thread.
class QuitSignalThread {
 public:
  explicit QuitSignalThread(std::function<void(int signal_number)> on_signal);
  ~QuitSignalThread();
  QuitSignalThread(const QuitSignalThread&) = delete;
  QuitSignalThread& operator=(const QuitSignalThread&) = delete;

 private:
  base::UniqueFd stop_;
  std::thread thread_;
};

}  // namespace vemo::host
