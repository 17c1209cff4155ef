#pragma once
// Jobs for a later turn of the main loop, run in order: how the headless backend answers as a
// desktop does, after the call has returned. Jobs still waiting when this goes are destroyed
// unrun, with whatever they hold.
#include <chrono>
#include <functional>
#include <vector>

#include "host/timer.h"

namespace vemo::host::headless {

class Later {
 public:
  void post(std::function<void()> job) {
    jobs_.push_back(std::move(job));
    if (!turn_.pending()) turn_ = Timer(std::chrono::milliseconds(0), [this] { run(); });
  }

 private:
  void run() {
    turn_.cancel();  // the turn running now: a job that posts again gets a turn of its own
    auto jobs = std::move(jobs_);
    jobs_.clear();
    for (auto& job : jobs) job();
  }

  std::vector<std::function<void()>> jobs_;
  Timer turn_;
};

}  // namespace vemo::host::headless
