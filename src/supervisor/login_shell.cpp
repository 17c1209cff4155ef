/*
 * Finds the PATH that the user's login shell sets by running it as "-l -c /usr/bin/env" and taking
 * the last PATH= line of its output, then puts the runtime's folder in front of it.
 * login_shell_path does this on the calling thread. LoginShellRun does it ahead of time on a
 * thread of its own: that thread writes path_ and then sets finished_, and search_path joins the
 * thread before it reads path_. The destructor writes to an eventfd that is among the capture's
 * cancel descriptors, which cuts a running shell short before the join.
 */
#include "supervisor/login_shell.h"

#include <glib.h>
#include <sys/eventfd.h>
#include <sys/wait.h>

#include "base/quit_request.h"
#include "base/thread.h"
#include "base/utf8.h"

namespace vemo::supervisor {
namespace {

// `options` is taken by value, so the quit descriptor goes onto this copy only. A failed run, a
// cancelled run, a signal or a nonzero exit all give "".
std::string login_search_path(const std::string& shell, base::CaptureOptions options) {
  options.cancel_fds.push_back(base::quit_request_fd());
  auto output = base::run_and_capture(shell, {"-l", "-c", "/usr/bin/env"}, options);
  if (!output || output->cancelled || !WIFEXITED(output->wait_status) ||
      WEXITSTATUS(output->wait_status) != 0) {
    return "";
  }
  const std::string text = base::lossy_utf8(output->out);
  // The last PATH line wins: a profile may print the environment before changing it.
  size_t end = text.size();
  while (end > 0) {
    // Walks back one line at a time. For example, with "A\nPATH=x\n" (9 bytes) the first pass
    // finds an empty line after the final '\n', the second finds "PATH=x" at 2..8, and the result
    // is "x".
    size_t begin = text.rfind('\n', end - 1);
    begin = begin == std::string::npos ? 0 : begin + 1;
    std::string_view line(text.data() + begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("PATH=")) return std::string(line.substr(5));
    if (begin == 0) break;
    end = begin - 1;
  }
  return "";
}

// An unset SHELL, or one that is not valid UTF-8, falls back to /bin/sh.
std::string login_shell_of(const std::optional<std::string>& value) {
  if (value && g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr)) {
    return *value;
  }
  return "/bin/sh";
}

}  // namespace

std::optional<std::string> join_search_path(const std::filesystem::path& runtime,
                                            const std::string& login_path) {
  // A bare name such as "node" has no folder to put in front.
  if (!runtime.has_parent_path()) return std::nullopt;
  const std::string runtime_dir = runtime.parent_path().string();
  // A folder name holding the separator cannot be put into a search path.
  if (runtime_dir.find(':') != std::string::npos) return std::nullopt;
  // For example, "/opt/v/node" and "/usr/bin" give "/opt/v:/usr/bin"; an empty login path gives
  // "/opt/v:".
  return runtime_dir + ":" + login_path;
}

std::optional<std::string> login_shell_path(const std::filesystem::path& runtime,
                                            const host::EnvLookup& env) {
  return join_search_path(runtime, login_search_path(login_shell_of(env("SHELL")), {}));
}

std::shared_ptr<LoginShellRun> LoginShellRun::start() {
  std::shared_ptr<LoginShellRun> run(new LoginShellRun);
  // The destructor writes to this descriptor to stop the shell; if no eventfd can be had, no
  // thread is started.
  run->stop_ = base::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!run->stop_) return nullptr;
  // Taken here, on the calling thread: the shell's thread reads nothing of the process's
  // environment, which the main thread may still change (GTK takes its startup id out of it).
  base::CaptureOptions options;
  options.env = base::current_environment();
  options.cancel_fds.push_back(run->stop_.get());
  const auto variable = options.env->find("SHELL");
  std::string shell = login_shell_of(
      variable == options.env->end() ? std::nullopt : std::optional(variable->second));
  auto thread = base::start_thread(
      "login-shell", [raw = run.get(), shell = std::move(shell), options = std::move(options)] {
        raw->path_ = login_search_path(shell, options);
        raw->finished_.store(true);
      });
  // The run is dropped at once; its thread_ is not joinable, so the destructor returns without
  // signalling.
  if (!thread) return nullptr;
  run->thread_ = std::move(*thread);
  return run;
}

LoginShellRun::~LoginShellRun() {
  // Once search_path has joined the thread, there is nothing left to stop.
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  (void)!::write(stop_.get(), &one, sizeof one);
  thread_.join();
}

std::string LoginShellRun::search_path() {
  if (thread_.joinable()) thread_.join();
  return path_;
}

}  // namespace vemo::supervisor
