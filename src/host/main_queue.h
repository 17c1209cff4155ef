#pragma once
// The one way work reaches the main thread: a queue of jobs that a single GLib source on the
// default main context drains. Handing a job over takes our own mutex on both sides, so the
// hand-over is a plain happens-before that race detectors see (GLib's own locks are invisible to
// them when GLib is not instrumented).
#include <functional>

namespace vemo::host::main_queue {

// Queues `job` to run on the thread that runs the default main context, in posting order, from a
// later turn of the loop; any thread. The queue lives for the whole process, so a thread may post
// at any time, also while the application is being destroyed; a job that needs the application
// checks that it still exists (see AppHandle).
void post(std::function<void()> job);

// Attaches the draining source to the default main context if it is not attached yet. Posting
// does this as well; the host calls it on the main thread before its loop runs.
void attach();

}  // namespace vemo::host::main_queue
