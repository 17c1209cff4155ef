#include "base/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/files.h"
#include "base/unique_fd.h"

namespace vemo::base {
namespace fs = std::filesystem;

Environment current_environment() {
  Environment env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    // The first definition wins, as getenv sees it.
    env.try_emplace(std::string(text.substr(0, eq)), text.substr(eq + 1));
  }
  return env;
}

std::string exit_status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return fmt::format("exit status: {}", WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int signal_number = WTERMSIG(wait_status);
    const char* name = sigabbrev_np(signal_number);
    std::string text = name ? fmt::format("signal: {} (SIG{})", signal_number, name)
                            : fmt::format("signal: {}", signal_number);
    if (WCOREDUMP(wait_status)) text += " (core dumped)";
    return text;
  }
  return fmt::format("unrecognised wait status: {} {:#x}", wait_status, wait_status);
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

Result<std::optional<int>> Child::try_wait() {
  if (status_) return status_;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail(os_error_text(errno));
    if (r == 0) return std::optional<int>();
    status_ = status;
    return status_;
  }
}

Result<std::optional<int>> Child::peek_exit() {
  if (status_) return status_;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (info.si_pid == 0) return std::optional<int>();
    // Back into the form waitpid() gives, so both answers read alike.
    switch (info.si_code) {
      case CLD_EXITED:
        return std::optional<int>((info.si_status & 0xff) << 8);
      case CLD_DUMPED:
        return std::optional<int>((info.si_status & 0x7f) | 0x80);
      default:
        return std::optional<int>(info.si_status & 0x7f);
    }
  }
}

Result<int> Child::wait() {
  if (status_) return *status_;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail(os_error_text(errno));
    status_ = status;
    return status;
  }
}

Status Child::kill() {
  // Once reaped, the pid may already belong to someone else.
  if (status_) return {};
  if (::kill(pid_, SIGKILL) != 0) return fail(os_error_text(errno));
  return {};
}

namespace {

// posix_spawn's attribute and action objects, released on every path.
struct SpawnAttributes {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnAttributes() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

}  // namespace

Result<Child> spawn(const SpawnOptions& options) {
  SpawnAttributes s;
  int error = 0;
  const int fds[3] = {options.stdin_fd, options.stdout_fd, options.stderr_fd};
  for (int target = 0; target < 3 && error == 0; ++target) {
    if (fds[target] == kInheritStream) continue;
    if (fds[target] < 0) {
      error = posix_spawn_file_actions_addopen(&s.actions, target, "/dev/null",
                                               target == 0 ? O_RDONLY : O_WRONLY, 0);
    } else {
      // dup2 onto the target clears close-on-exec, and works even when source == target.
      error = posix_spawn_file_actions_adddup2(&s.actions, fds[target], target);
    }
  }
  // Only the three standard streams go across: a descriptor some library opened without
  // close-on-exec (or one the program inherited) must not stay open for the child's whole life.
  if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
  if (error == 0 && options.working_dir) {
    error = posix_spawn_file_actions_addchdir_np(&s.actions, options.working_dir->c_str());
  }
  short flags = 0;
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    if (error == 0) error = posix_spawnattr_setpgroup(&s.attr, 0);
  }
  // The desktop shell's own handlers and mask must not leak into the child.
  sigset_t all_signals, no_signals;
  sigfillset(&all_signals);
  sigemptyset(&no_signals);
  flags |= POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (error == 0) error = posix_spawnattr_setsigdefault(&s.attr, &all_signals);
  if (error == 0) error = posix_spawnattr_setsigmask(&s.attr, &no_signals);
  if (error == 0) error = posix_spawnattr_setflags(&s.attr, flags);
  if (error != 0) return fail(os_error_text(error));

  std::vector<std::string> argv_storage{options.program.string()};
  argv_storage.insert(argv_storage.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage;
  std::vector<char*> envp;
  char** env = environ;
  if (options.env) {
    for (const auto& [name, value] : *options.env) env_storage.push_back(name + "=" + value);
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = -1;
  // A bare name is looked up in PATH, as a shell would; a path is used as it stands.
  const bool search = options.program.string().find('/') == std::string::npos;
  error = search ? posix_spawnp(&pid, argv[0], &s.actions, &s.attr, argv.data(), env)
                 : posix_spawn(&pid, argv[0], &s.actions, &s.attr, argv.data(), env);
  if (error != 0) return fail(os_error_text(error));
  return Child(pid);
}

bool group_has_live_members(pid_t pgid) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::string stat;
    {
      UniqueFd fd(
          ::open(fmt::format("/proc/{}/stat", entry->d_name).c_str(), O_RDONLY | O_CLOEXEC));
      if (!fd) continue;
      char buffer[512];
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n <= 0) continue;
      stat.assign(buffer, static_cast<size_t>(n));
    }
    // "pid (comm) state ppid pgrp ...": comm may hold anything, so read after its last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0, group = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) != 3)
      continue;
    if (group == pgid && state != 'Z' && state != 'X') {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

Result<CapturedOutput> run_and_capture(const fs::path& program,
                                       const std::vector<std::string>& args,
                                       const CaptureOptions& capture) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  // A memory file rather than a pipe: the child reads at its own pace while this thread only reads
  // its output, so neither can block the other however large the input is.
  UniqueFd input;
  if (capture.input) {
    input.reset(::memfd_create("input", MFD_CLOEXEC));
    if (!input) return fail(os_error_text(errno));
    VEMO_TRY(write_all(input.get(), *capture.input));
    if (::lseek(input.get(), 0, SEEK_SET) != 0) return fail(os_error_text(errno));
  }

  SpawnOptions options;
  options.program = program;
  options.stdin_fd = capture.input ? input.get() : -1;
  options.args = args;
  options.stdout_fd = out_write.get();
  options.stderr_fd = err_write.get();
  options.new_process_group = true;
  options.env = capture.env;
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  auto child = VEMO_TRY(spawn(options));
  out_write.reset();
  err_write.reset();
  input.reset();

  // Between looks at the child, for when a background process keeps the pipes quiet but open.
  constexpr auto kTick = std::chrono::milliseconds(25);
  CapturedOutput result;
  const auto out_of_time = [&] {
    if (!capture.time_limit || Clock::now() - started < *capture.time_limit) return false;
    result.timed_out = result.cancelled = true;
    return true;
  };
  std::vector<pollfd> fds = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  for (int fd : capture.cancel_fds) fds.push_back({fd, POLLIN, 0});
  const auto cancel_requested = [&fds] {
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & POLLIN)) return true;
    }
    return false;
  };
  std::string* sinks[2] = {&result.out, &result.err};
  int open_pipes = 2;
  std::optional<Clock::time_point> stop_reading_at;
  std::vector<char> buffer(size_t{64} * 1024);
  while (open_pipes > 0) {
    if (stop_reading_at && Clock::now() >= *stop_reading_at) break;
    if (out_of_time()) break;
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(kTick.count()));
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && cancel_requested()) {
      result.cancelled = true;
      break;
    }
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        sinks[i]->append(buffer.data(), static_cast<size_t>(n));
      } else {
        fds[i].fd = -1;
        --open_pipes;
      }
    }
    if (!stop_reading_at) {
      auto ended = child.peek_exit();
      if (!ended || *ended) stop_reading_at = Clock::now() + capture.drain_after_exit;
    }
  }
  // The pipes may close before the program ends: it is still waited for, unless cancelled.
  // Only the cancel descriptors are watched from here on.
  for (size_t i = 0; i < 2; ++i) fds[i].fd = -1;
  while (!result.cancelled && !child.peek_exit().value_or(std::optional<int>(0))) {
    if (::poll(fds.data(), fds.size(), static_cast<int>(kTick.count())) > 0 && cancel_requested()) {
      result.cancelled = true;
    }
    if (out_of_time()) break;
  }
  // Nothing of the group is of use any more. It is signalled before the reap, while the unreaped
  // leader still keeps its group id from being given to anyone else.
  ::kill(-child.pid(), SIGKILL);
  result.wait_status = VEMO_TRY(child.wait());
  return result;
}

}  // namespace vemo::base
