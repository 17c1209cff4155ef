/*
 * Waits for this launch's server to answer by checking, on each pass, for a quit request, the
 * deadline and the child's exit, and only then probing. A successful probe is confirmed by a
 * second exit check. Failed probes are followed by a short pause that a quit request cuts short.
 * read_server_log_tail reads the log's last kLogTailBytes for the failure message.
 */
#include "supervisor/readiness.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/quit_request.h"
#include "base/unicode_space.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "supervisor/identity_probe.h"

namespace vemo::supervisor {

std::chrono::seconds readiness_limit(bool login_launch) {
  return login_launch ? std::chrono::seconds(180) : std::chrono::seconds(90);
}

StartResult<void> wait_for_server_ready(base::Child& child, uint16_t port,
                                        std::string_view instance_id,
                                        const std::filesystem::path& log_path,
                                        std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string last_failure = "no probe ran";
  uint64_t probes = 0;
  // The deadline check comes before the probe, so a limit that passes before the first pass
  // reports "0 probes, last: no probe ran".
  for (uint64_t pass = 1;; ++pass) {
    if (base::quit_requested()) return start_quit();
    if (std::chrono::steady_clock::now() >= deadline) {
      return start_failed(fmt::format(
          "Vemo Agent server did not start within {} seconds ({} probes, last: {}); see {}",
          limit.count(), probes, last_failure, log_path.string()));
    }
    // peek_exit only looks and never reaps; an error from it ends the wait as a start failure.
    auto ended = child.peek_exit();
    if (!ended) return start_failed(ended.error());
    if (*ended) {
      return start_failed(fmt::format("Vemo Agent server exited early with {}; see {}",
                                      base::exit_status_text(**ended), log_path.string()));
    }
    // Set before the probe runs, so the count in the timeout text includes a probe that has
    // already failed.
    probes = pass;
    auto probe =
        probe_server_identity(port, instance_id, kReadinessProbeLimits, base::quit_request_fd());
    if (probe) {
      // An answer counts only from a server that is still running.
      auto after = child.peek_exit();
      if (!after) return start_failed(after.error());
      if (*after) {
        return start_failed(fmt::format("Vemo Agent server exited during startup with {}; see {}",
                                        base::exit_status_text(**after), log_path.string()));
      }
      return {};
    }
    // A probe cut short by the quit request is no failure of the server's.
    if (base::quit_requested()) return start_quit();
    last_failure = probe.error();
    // A quit request during the pause ends the wait, just as it does before a probe.
    if (base::wait_for_quit(kReadinessPause)) return start_quit();
  }
}

std::string read_server_log_tail(const std::filesystem::path& log_path) {
  base::UniqueFd fd(::open(log_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return "";
  struct stat info {};
  const off_t length = ::fstat(fd.get(), &info) == 0 ? info.st_size : 0;
  // For example, a 5,000-byte log is read from offset 3,976 on, while a 600-byte log is read
  // whole.
  const off_t start = length > static_cast<off_t>(kLogTailBytes) ? length - kLogTailBytes : 0;
  if (::lseek(fd.get(), start, SEEK_SET) < 0) return "";
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // An error or the end of the file ends the read.
    if (n <= 0) break;  // what was read so far is kept
    bytes.append(buffer, static_cast<size_t>(n));
  }
  // A tail that starts in the middle of a character decodes its first bytes as replacement
  // characters.
  return std::string(base::trim_unicode_whitespace(base::lossy_utf8(bytes)));
}

}  // namespace vemo::supervisor
