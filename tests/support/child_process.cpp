/*
 * Starts a helper program with posix_spawnp, sending its standard output to a truncated file and,
 * when given, its standard error to another, with the test's own environment. The destructor sends
 * the chosen stop signal and reaps the child. first_line polls a file until it holds a newline and
 * returns the text before it.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "support/app_process.h"
#include "support/temp_dir.h"

namespace vemo::test {

namespace fs = std::filesystem;

ChildProcess::ChildProcess(std::vector<std::string> argv, const fs::path& out,
                           const std::optional<fs::path>& err, int stop_signal)
    : stop_signal_(stop_signal) {
  std::vector<char*> args;
  // args points into argv's strings, which this by-value parameter keeps alive until posix_spawnp
  // has copied them.
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err) {
    posix_spawn_file_actions_addopen(&actions, 2, err->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, stop_signal_);
    // Blocks until the child ends, so a stop signal the child catches or ignores keeps the
    // destructor waiting.
    waitpid(pid_, nullptr, 0);
  }
}

std::string first_line(const fs::path& file, std::chrono::milliseconds timeout) {
  std::string line;
  wait_until(
      [&] {
        std::error_code error;
        if (!fs::is_regular_file(file, error)) return false;
        const std::string text = read_file(file);
        const auto end = text.find('\n');
        // Text with no newline yet means a line still being written, so polling goes on rather
        // than returning half an address.
        if (end == std::string::npos) return false;
        line = text.substr(0, end);
        return true;
      },
      timeout);
  // Still empty when the timeout passed before any whole line appeared.
  return line;
}

}  // namespace vemo::test
