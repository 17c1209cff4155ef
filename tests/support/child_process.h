#pragma once
// A helper program a test runs beside the one under test (a fixture web server, a bus daemon):
// started with its output in files, ended and reaped with the object.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vemo::test {

class ChildProcess {
 public:
  // `argv[0]` is looked up on PATH; standard output goes to `out`, standard error to `err` when
  // given (else it stays the test's). Throws std::runtime_error when the program cannot start.
  ChildProcess(std::vector<std::string> argv, const std::filesystem::path& out,
               const std::optional<std::filesystem::path>& err = std::nullopt,
               int stop_signal = SIGKILL);
  ~ChildProcess();  // sends the stop signal and reaps the process
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stop_signal_;
};

// The first whole line written to `file`, once there is one; empty after `timeout`. Helper
// programs announce their ports and addresses this way.
std::string first_line(const std::filesystem::path& file,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace vemo::test
