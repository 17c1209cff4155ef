#pragma once
// A weston compositor for one test: its own runtime folder and socket, ended with the object.
#include <memory>
#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace vemo::test {

class Weston {
 public:
  // `backend_args` pick the backend ("--backend=headless-backend.so", or the X11 backend with its
  // output size); the program drawn on it has no X display when `without_x` holds.
  Weston(std::vector<std::string> backend_args, std::string socket, bool without_x);
  bool ready() const { return ready_; }
  std::string log() const;
  // What the program needs to draw on this compositor.
  AppOptions program_options() const;

 private:
  TempDir runtime_{"vemo-weston"};
  std::string socket_;
  bool without_x_;
  std::unique_ptr<ChildProcess> weston_;
  bool ready_ = false;
};

}  // namespace vemo::test
