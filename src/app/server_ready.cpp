/*
 * Decides whether the background server is up by asking it for its identity over loopback HTTP and
 * matching an instance header against the expected identifier. probe_server_identity connects,
 * sends a single GET, reads the head with read_answer and judges it with identity_answer_accepted,
 * while unaccepted_answer_text phrases a refusal. wait_for_server_ready repeats the probe until a
 * deadline and stops early when the child exits. It counts a success only if the child is still
 * alive afterwards. read_server_log_tail and duration_text shape the text of the messages the user
 * sees.
 */
#include "app/server_ready.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "app/launch_args.h"
#include "base/socket.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace vemo::app {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kInstanceHeader = "x-vemo-desktop-instance";
constexpr size_t kReadChunk = 512;
constexpr size_t kInitialCapacity = 1024;
// Reading stops once this many bytes are held, though the last chunk can carry the answer up to
// 511 bytes past it.
constexpr size_t kMaxAnswer = 8192;
constexpr size_t kShownCharacters = 80;

// Splits at line feeds, dropping a carriage return before each.
std::vector<std::string_view> split_lines(std::string_view text) {
  // Only a carriage return right before a line feed is dropped, and a trailing feed adds no empty
  // last line: "a\r\nb\n" gives "a" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // g_ascii_tolower folds only A to Z, so any other byte must match exactly.
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
  }
  return true;
}

// Reads until the peer closes, the head is complete, or the answer is large enough to judge.
Result<std::string> read_answer(int fd) {
  std::string answer;
  answer.reserve(kInitialCapacity);
  char chunk[kReadChunk];
  while (answer.size() < kMaxAnswer) {
    // EINTR is retried. Any other failure, including one caused by the receive timeout set by the
    // caller, ends the read with the OS error text.
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) break;
    answer.append(chunk, static_cast<size_t>(n));
    // The search covers the whole buffer each time, so a terminator split across two chunks is
    // still found.
    if (answer.find(kHeadEnd) != std::string::npos) break;
  }
  return answer;
}

}  // namespace

// Below one second the text is in milliseconds; otherwise it is in seconds with trailing zeros
// trimmed. For example, 999 gives "999ms", 2000 gives "2s", 1500 gives "1.5s" and 1050 gives
// "1.05s".
std::string duration_text(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms < 1000) return fmt::format("{}ms", ms);
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  std::string fraction = fmt::format("{:03}", ms % 1000);
  while (fraction.back() == '0') fraction.pop_back();
  return fmt::format("{}.{}s", ms / 1000, fraction);
}

bool identity_answer_accepted(std::string_view answer, std::string_view instance_id) {
  // Invalid UTF-8 anywhere in the answer, even past the head, refuses it.
  if (!g_utf8_validate_len(answer.data(), answer.size(), nullptr)) return false;
  const size_t head_end = answer.find(kHeadEnd);
  if (head_end == std::string_view::npos) return false;
  const auto lines = split_lines(answer.substr(0, head_end));
  if (lines.empty()) return false;
  const std::string_view status = lines.front();
  // The space after the code is required: "HTTP/1.1 2040" or a bare "HTTP/1.1 204" is refused.
  if (status.size() < 13 ||
      !(status.starts_with("HTTP/1.1 204 ") || status.starts_with("HTTP/1.0 204 "))) {
    return false;
  }
  // Lines without a colon are skipped. The name matches regardless of ASCII case, and the value
  // must equal the identifier once Unicode whitespace is trimmed, so "X-Vemo-Desktop-Instance:
  // abc " matches "abc". Any one of several such lines may carry it.
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    if (!equals_ignoring_ascii_case(lines[i].substr(0, colon), kInstanceHeader)) continue;
    if (trim_unicode_whitespace(lines[i].substr(colon + 1)) == instance_id) return true;
  }
  return false;
}

// Only the answer's first line is shown, trimmed; an answer with nothing readable before its first
// line feed reads as "empty response".
std::string unaccepted_answer_text(std::string_view answer) {
  const std::string text = base::lossy_utf8(answer);
  const auto lines = split_lines(text);
  const std::string_view first = lines.empty() ? std::string_view() : lines.front();
  const std::string_view trimmed = trim_unicode_whitespace(first);
  if (trimmed.empty()) return "empty response";
  // The first 80 characters, not bytes.
  return fmt::format("unexpected response: {}", base::first_chars(trimmed, kShownCharacters));
}

Status probe_server_identity(uint16_t port, std::string_view instance_id, ProbeLimits limits) {
  // Each stage puts its own prefix on the error, so the last-failure text shows where a probe
  // stopped.
  auto connection = base::connect_loopback(port, limits.connect);
  if (!connection) return fail(fmt::format("connect failed: {}", connection.error()));
  if (auto set = base::set_io_timeouts(connection->get(), limits.answer); !set) {
    return fail(fmt::format("socket setup failed: {}", set.error()));
  }
  // Asking the server to close the connection after answering lets a short answer without a
  // complete head still end the read.
  const std::string request = fmt::format(
      "GET /api/desktop/identity HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n",
      port);
  if (auto sent = base::send_all(connection->get(), request); !sent) {
    return fail(fmt::format("request write failed: {}", sent.error()));
  }
  auto answer = read_answer(connection->get());
  if (!answer) {
    return fail(
        fmt::format("no response within {}: {}", duration_text(limits.answer), answer.error()));
  }
  // An empty Status means the answer was accepted.
  if (identity_answer_accepted(*answer, instance_id)) return {};
  return fail(unaccepted_answer_text(*answer));
}

Status wait_for_server_ready(base::Child& child, uint16_t port, std::string_view instance_id,
                             const std::filesystem::path& log_path, std::chrono::seconds limit) {
  // The deadline is checked only before each pass, so a probe started just before it can run past
  // it by its own limits.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string last_failure = "no probe ran";
  uint64_t probes = 0;
  for (uint64_t pass = 1;; ++pass) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail(fmt::format(
          "Vemo Agent server did not start within {} seconds ({} probes, last: {}); see {}",
          limit.count(), probes, last_failure, log_path.string()));
    }
    // An exit seen before probing is reported with the child's status rather than as a probe
    // failure.
    auto ended = child.try_wait();
    if (!ended) return fail(ended.error());
    if (*ended) {
      return fail(fmt::format("Vemo Agent server exited early with {}; see {}",
                              base::exit_status_text(**ended), log_path.string()));
    }
    // `probes` counts only the passes that reached a probe, so it stays 0 when the deadline has
    // already passed on the first check.
    probes = pass;
    auto probe = probe_server_identity(port, instance_id, kReadinessProbeLimits);
    if (probe) {
      // An answer counts only from a server that is still running.
      auto after = child.try_wait();
      if (!after) return fail(after.error());
      if (*after) {
        return fail(fmt::format("Vemo Agent server exited during startup with {}; see {}",
                                base::exit_status_text(**after), log_path.string()));
      }
      return {};
    }
    // Only the latest probe's error is kept, for the timeout message.
    last_failure = probe.error();
    std::this_thread::sleep_for(kReadinessPause);
  }
}

// Returns the log's last kLogTailBytes bytes, trimmed. A file that cannot be opened or a failed
// seek gives an empty string, and a failed fstat reads the whole file.
std::string read_server_log_tail(const std::filesystem::path& log_path) {
  base::UniqueFd fd(::open(log_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return "";
  struct stat info {};
  const off_t length = ::fstat(fd.get(), &info) == 0 ? info.st_size : 0;
  // The tail may start in the middle of a character; the bytes pass through lossy_utf8 before
  // trimming.
  const off_t start = length > static_cast<off_t>(kLogTailBytes) ? length - kLogTailBytes : 0;
  if (::lseek(fd.get(), start, SEEK_SET) < 0) return "";
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // what was read so far is kept
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return std::string(trim_unicode_whitespace(base::lossy_utf8(bytes)));
}

}  // namespace vemo::app
