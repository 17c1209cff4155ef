#pragma once
// A real window manager (openbox) on the test's display for the life of the object, for tests of
// what only a window manager does: frames, moves, maximizing, minimizing, close requests.
#include <sys/types.h>

#include <string>

namespace vemo::test {

class WindowManager {
 public:
  // Returns once the window manager answers (or after 30 s; running() says which, and what()
  // what openbox said when it did not come up).
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool running() const { return running_; }
  const std::string& what() const { return what_; }

 private:
  void stop();

  pid_t pid_ = -1;
  bool running_ = false;
  std::string what_;
};

}  // namespace vemo::test
