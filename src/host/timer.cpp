/*
 * Wraps a one-shot GLib source attached to the default main context. The constructor keeps one
 * reference to it, cancel destroys the source and drops that reference, and a move hands the
 * reference over and nulls the source.
 */
#include "host/timer.h"

#include <glib.h>

#include <algorithm>
#include <limits>

namespace vemo::host {

Timer::Timer(std::chrono::milliseconds delay, std::function<void()> job) {
  // Clamped because g_timeout_source_new takes a guint: a negative delay becomes 0 and so an idle
  // source, and an overlong one becomes the largest guint.
  const auto ms = std::clamp<int64_t>(delay.count(), 0, std::numeric_limits<guint>::max());
  source_ = ms == 0 ? g_idle_source_new() : g_timeout_source_new(static_cast<guint>(ms));
  g_source_set_callback(
      source_,
      [](gpointer data) -> gboolean {
        // Taken out first: the job may drop the timer (and with it this source's data).
        auto run = std::move(*static_cast<std::function<void()>*>(data));
        run();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(job)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source_, g_main_context_default());
}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    cancel();
    source_ = other.source_;
    other.source_ = nullptr;
  }
  return *this;
}

void Timer::cancel() {
  if (!source_) return;
  GSource* source = source_;
  source_ = nullptr;
  g_source_destroy(source);
  g_source_unref(source);
}

bool Timer::pending() const {
  return source_ && !g_source_is_destroyed(source_);
}

}  // namespace vemo::host
