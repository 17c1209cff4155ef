#include "host/main_queue.h"

#include <glib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>

#include "base/fatal.h"
#include "base/unique_fd.h"

namespace vemo::host::main_queue {
namespace {

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  // Readable while jobs wait; the source polls it, so a post wakes a loop asleep in poll().
  base::UniqueFd wake{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  std::once_flag attached;
};

// Never destroyed: threads may still post while static objects are destroyed at exit.
Queue& queue() {
  static auto* instance = new Queue();
  return *instance;
}

void drain_wake_fd(int fd) {
  uint64_t count;
  while (read(fd, &count, sizeof count) > 0) {
  }
}

gboolean dispatch(GSource*, GSourceFunc, gpointer) {
  Queue& q = queue();
  drain_wake_fd(q.wake.get());
  // Jobs posted by these jobs wait for the next turn, so the loop's other sources are not starved.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.jobs);
  }
  for (auto& job : batch) {
    // An exception must not unwind through GLib's C frames.
    try {
      job();
    } catch (const std::exception& e) {
      base::fatal(std::string("a job on the main thread failed: ") + e.what());
    } catch (...) {
      base::fatal("a job on the main thread failed");
    }
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs source_funcs = {nullptr, nullptr, dispatch, nullptr, nullptr, nullptr};

void attach_source(Queue& q) {
  if (!q.wake) base::fatal("cannot create the main thread's wake-up descriptor");
  GSource* source = g_source_new(&source_funcs, sizeof(GSource));
  g_source_set_name(source, "vemo-main-queue");
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_add_unix_fd(source, q.wake.get(), G_IO_IN);
  // The default context keeps the source for the life of the process.
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace

void attach() {
  Queue& q = queue();
  std::call_once(q.attached, [&] { attach_source(q); });
}

void post(std::function<void()> job) {
  Queue& q = queue();
  attach();
  {
    std::lock_guard lock(q.mutex);
    q.jobs.push_back(std::move(job));
  }
  const uint64_t one = 1;
  (void)!write(q.wake.get(), &one, sizeof one);
}

}  // namespace vemo::host::main_queue
