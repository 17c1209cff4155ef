#pragma once
// Jobs for a later turn of the main loop, run in order: how the headless backend answers as a
// desktop does, after the call has returned. Jobs still waiting when this goes are destroyed
// unrun, with whatever they hold.
#include <glib.h>

#include <functional>
#include <vector>

namespace vemo::host::headless {

class Later {
 public:
  Later() = default;
  Later(const Later&) = delete;
  Later& operator=(const Later&) = delete;
  ~Later() {
    if (source_) g_source_remove(source_);
  }
  void post(std::function<void()> job) {
    jobs_.push_back(std::move(job));
    if (!source_) source_ = g_idle_add(run, this);
  }

 private:
  static gboolean run(gpointer self) {
    auto& later = *static_cast<Later*>(self);
    later.source_ = 0;
    // A job may post another one: it waits for the next turn.
    auto jobs = std::move(later.jobs_);
    later.jobs_.clear();
    for (auto& job : jobs) job();
    return G_SOURCE_REMOVE;
  }

  std::vector<std::function<void()>> jobs_;
  guint source_ = 0;
};

}  // namespace vemo::host::headless
