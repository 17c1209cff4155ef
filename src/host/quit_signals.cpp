#include "host/quit_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "base/fatal.h"
#include "base/thread_name.h"

namespace vemo::host {
namespace {

// The pipe the handler writes to; made once and never closed, because a signal may arrive at any
// moment until the process ends.
int signal_pipe[2] = {-1, -1};
std::once_flag installed;

void on_quit_signal(int signal_number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  // Full pipe: enough quit requests are already waiting.
  (void)!write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void catch_quit_signals() {
  std::call_once(installed, [] {
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) base::fatal("cannot watch quit signals");
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      // A hangup ignored by whoever started the program (nohup) stays ignored: the user asked
      // for the program to outlive the terminal.
      struct sigaction inherited = {};
      if (signal_number == SIGHUP && sigaction(SIGHUP, nullptr, &inherited) == 0 &&
          inherited.sa_handler == SIG_IGN) {
        continue;
      }
      sigaction(signal_number, &action, nullptr);
    }
  });
}

QuitSignalThread::QuitSignalThread(std::function<void(int)> on_signal) {
  catch_quit_signals();
  stop_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop_) base::fatal("cannot watch quit signals");
  thread_ = std::thread([stop = stop_.get(), on_signal = std::move(on_signal)] {
    base::name_this_thread("quit-signals");
    pollfd fds[2] = {{signal_pipe[0], POLLIN, 0}, {stop, POLLIN, 0}};
    while (true) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      unsigned char byte;
      while (read(signal_pipe[0], &byte, 1) == 1) on_signal(byte);
    }
  });
}

QuitSignalThread::~QuitSignalThread() {
  const uint64_t one = 1;
  (void)!write(stop_.get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

}  // namespace vemo::host
