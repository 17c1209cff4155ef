#include "support/window_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace vemo::test {
namespace {

using namespace std::chrono_literals;

bool answers() {
  const int status = std::system("wmctrl -m >/dev/null 2>&1");
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

pid_t start_openbox(const std::string& log) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    // --replace: a window manager a former test left behind (or one still letting go of the
    // screen) would otherwise make this one give up at once.
    ::execlp("openbox", "openbox", "--sm-disable", "--replace", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

WindowManager::WindowManager() {
  char log[] = "/tmp/vemo-openbox-XXXXXX";
  const int fd = ::mkstemp(log);
  if (fd >= 0) ::close(fd);
  // Its first start on a machine reads its fonts and themes, which takes long under load; one
  // that ended before answering is started once more.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (int round = 0; round < 2 && !running_; ++round) {
    pid_ = start_openbox(log);
    if (pid_ <= 0) break;
    while (std::chrono::steady_clock::now() < deadline) {
      if (answers()) {
        running_ = true;
        break;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        what_ += "openbox ended (status " + std::to_string(status) + "): " + read_all(log) + "\n";
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    if (pid_ > 0) break;  // still running but silent until the deadline
  }
  if (!running_) {
    what_ += "openbox did not answer wmctrl -m: " + read_all(log);
    stop();
  }
  ::unlink(log);
}

WindowManager::~WindowManager() {
  stop();
}

void WindowManager::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace vemo::test
