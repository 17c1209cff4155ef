#pragma once
// A job for the main loop after a delay, owned like any other resource: the job runs once, on the
// thread that runs the default main context, unless the timer is cancelled or destroyed first.
// The owner keeps the timer where the job's captures stay valid (a member of the object the job
// uses), so a job can never outlive what it works on. Main thread.
#include <chrono>
#include <functional>

typedef struct _GSource GSource;

namespace vemo::host {

class Timer {
 public:
  Timer() = default;
  // A zero delay runs the job once the loop has nothing more urgent (input, redraws and other
  // sources of default priority go first), which lets GTK finish the signal being handled.
  Timer(std::chrono::milliseconds delay, std::function<void()> job);
  ~Timer() { cancel(); }
  Timer(Timer&& other) noexcept : source_(other.source_) { other.source_ = nullptr; }
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Forgets the job if it has not run yet. Also safe from inside the job itself.
  void cancel();
  // The job is still to run.
  bool pending() const;

 private:
  GSource* source_ = nullptr;
};

}  // namespace vemo::host
