/*
 * Asks the server on a loopback port whether it is this launch's instance: connects, sends one
 * HTTP GET with "Connection: close", reads the answer while also watching an optional cancel
 * descriptor, and passes the text to the identity-answer checks. Each failing step returns its own
 * prefixed text.
 */
#include "supervisor/identity_probe.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "base/socket.h"
#include "supervisor/identity_response.h"

namespace vemo::supervisor {
namespace {

// Reads until the peer closes or the answer can be judged. Each read waits at most `limit`, and
// a wait that runs out reads as the socket's own time-out would.
Result<std::string> read_answer(int fd, std::chrono::milliseconds limit, int cancel_fd) {
  std::string answer;
  answer.reserve(kAnswerInitialCapacity);
  char chunk[kAnswerReadChunk];
  while (!answer_complete(answer)) {
    // A negative cancel_fd is ignored by poll, so the probe then waits on the socket alone.
    pollfd fds[2] = {{fd, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(limit.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(os_error_text(errno));
    if (ready == 0) return fail(os_error_text(EAGAIN));
    // Cancellation is checked before reading, so it wins even when data is also waiting.
    if (fds[1].revents & POLLIN) return fail("cancelled");
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    // The peer closed: whatever arrived so far is returned for the checks to judge.
    if (n == 0) break;
    answer.append(chunk, static_cast<size_t>(n));
  }
  return answer;
}

}  // namespace

// Examples: 500 gives "500ms", 2000 gives "2s", 1500 gives "500" trimmed to "1.5s", and 1050 gives
// "050" trimmed to "1.05s".
std::string duration_text(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms < 1000) return fmt::format("{}ms", ms);
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  std::string fraction = fmt::format("{:03}", ms % 1000);
  while (fraction.back() == '0') fraction.pop_back();
  return fmt::format("{}.{}s", ms / 1000, fraction);
}

Status probe_server_identity(uint16_t port, std::string_view instance_id, ProbeLimits limits,
                             int cancel_fd) {
  auto connection = base::connect_loopback(port, limits.connect);
  if (!connection) return fail(fmt::format("connect failed: {}", connection.error()));
  if (auto set = base::set_io_timeouts(connection->get(), limits.answer); !set) {
    return fail(fmt::format("socket setup failed: {}", set.error()));
  }
  const std::string request = fmt::format(
      "GET /api/desktop/identity HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n",
      port);
  if (auto sent = base::send_all(connection->get(), request); !sent) {
    return fail(fmt::format("request write failed: {}", sent.error()));
  }
  // The socket time-outs cover the write; this read uses its own poll limit of the same length.
  auto answer = read_answer(connection->get(), limits.answer, cancel_fd);
  if (!answer) {
    return fail(
        fmt::format("no response within {}: {}", duration_text(limits.answer), answer.error()));
  }
  if (identity_answer_accepted(*answer, instance_id)) return {};
  return fail(unaccepted_answer_text(*answer));
}

}  // namespace vemo::supervisor
