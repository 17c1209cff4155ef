#pragma once
// A real window manager (openbox) on the test's display for the life of the object, for tests of
// what only a window manager does: frames, moves, maximizing, minimizing, close requests.
#include <sys/types.h>

namespace vemo::test {

class WindowManager {
 public:
  // Returns once the window manager answers (or after 10 s; running() says which).
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool running() const { return running_; }

 private:
  pid_t pid_ = -1;
  bool running_ = false;
};

}  // namespace vemo::test
