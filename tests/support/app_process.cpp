#include "support/app_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vemo::test {
namespace fs = std::filesystem;

fs::path bundle_executable() {
  return fs::path(VEMO_BUILD_DIR) / "bundle/bin/vemo-agent";
}
fs::path bundle_resources() {
  return fs::path(VEMO_BUILD_DIR) / "bundle/lib/vemo-agent";
}

std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

namespace {

// The sanitizer option variables of this build, if it is a sanitised one.
std::vector<const char*> sanitizer_option_variables() {
#if defined(__SANITIZE_ADDRESS__)
  return {"ASAN_OPTIONS", "UBSAN_OPTIONS"};
#elif defined(__SANITIZE_THREAD__)
  return {"TSAN_OPTIONS"};
#else
  return {};
#endif
}

// A fresh prefix per program run, in the test artifacts folder so that reports outlive the
// temporary HOME and scripts/run-tests can still find any a test did not look at.
fs::path new_sanitizer_log_prefix() {
  static std::atomic<int> runs{0};
  const char* artifacts = std::getenv("VEMO_TEST_ARTIFACTS");
  const fs::path folder =
      fs::path(artifacts && *artifacts ? artifacts : VEMO_BUILD_DIR "/test-artifacts") /
      "sanitizer-reports";
  fs::create_directories(folder);
  return folder / ("vemo-agent-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
}

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

AppProcess::AppProcess(const fs::path& home, AppOptions options) : home_(home) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const char* name :
       {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "VEMO_DESKTOP_API_TOKEN"}) {
    env.erase(name);
  }
  env["HOME"] = home.string();
  // A login shell costs about a second here; tests about other things use a quick one.
  env["SHELL"] = "/bin/sh";
  env["NO_AT_BRIDGE"] = "1";
  for (const auto& [k, v] : options.env) env[k] = v;
  for (const auto& k : options.unset_env) env.erase(k);
  // Reports go to files rather than the program's output, where a test reading that output or
  // expecting one exit status could miss them; the files are checked when the program ends.
  if (const auto variables = sanitizer_option_variables(); !variables.empty()) {
    sanitizer_log_prefix_ = new_sanitizer_log_prefix();
    for (const char* name : variables) {
      std::string& value = env[name];
      value +=
          (value.empty() ? "" : ":") + std::string("log_path=") + sanitizer_log_prefix_.string();
    }
  }

  std::vector<std::string> env_storage;
  for (const auto& [k, v] : env) env_storage.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_storage) envp.push_back(s.data());
  envp.push_back(nullptr);

  const fs::path exe = options.executable.value_or(bundle_executable());
  std::vector<std::string> arg_storage{exe.string()};
  arg_storage.insert(arg_storage.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : arg_storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  output_file_ = home / "program-output.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output_file_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (options.working_dir)
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir->c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that cleanup can reach everything it started.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int error =
      posix_spawn(&pid_, exe.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(error));
}

AppProcess::~AppProcess() {
  if (status_ || pid_ <= 0) return;
  // A quit request first, so that the program stops its server's process group on the way out;
  // only a program that does not end in time is killed.
  ::kill(pid_, SIGTERM);
  if (!wait_exit(8s)) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    check_sanitizer_reports();
  }
}

void AppProcess::check_sanitizer_reports() {
  if (sanitizer_log_prefix_.empty()) return;
  const std::string stem = sanitizer_log_prefix_.filename().string() + ".";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(sanitizer_log_prefix_.parent_path(), error)) {
    if (!entry.path().filename().string().starts_with(stem)) continue;
    ADD_FAILURE() << "sanitizer report from the program (" << entry.path().string() << "):\n"
                  << read_file(entry.path());
  }
}

fs::path AppProcess::log_dir() const {
  return home_ / ".local/share/app.vemo.agent/logs";
}

std::vector<std::string> AppProcess::log_messages() const {
  std::vector<std::string> messages;
  std::istringstream in(log_text());
  std::string line;
  while (std::getline(in, line)) {
    // "2024-01-01T00:00:00.000Z message"; continuation lines carry no timestamp.
    if (line.size() > 24 && line[23] == 'Z' && line[24] == ' ') {
      messages.push_back(line.substr(25));
    } else if (!messages.empty()) {
      messages.back() += "\n" + line;
    }
  }
  return messages;
}

bool AppProcess::wait_for_log(const std::string& fragment,
                              std::chrono::milliseconds timeout) const {
  return wait_until([&] { return log_text().find(fragment) != std::string::npos; }, timeout);
}

void AppProcess::signal(int signal_number) const {
  ::kill(pid_, signal_number);
}

std::optional<int> AppProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  wait_until(
      [&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_.has_value();
      },
      timeout);
  if (status_) check_sanitizer_reports();
  return status_;
}

std::string AppProcess::output() const {
  return read_file(output_file_);
}

}  // namespace vemo::test
