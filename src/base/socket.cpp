/*
 * Creates loopback IPv4 TCP sockets for listening and connecting, with time limits on connecting
 * and on later reads and writes. Each failure becomes the OS error text. connect_loopback is
 * non-blocking only for the connect and restores the flags afterwards, so the socket it returns
 * blocks, bounded only by whatever set_io_timeouts adds.
 */
#include "base/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace vemo::base {
namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

Result<UniqueFd> new_socket() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(os_error_text(errno));
  return fd;
}

}  // namespace

Result<UniqueFd> listen_loopback(uint16_t port) {
  auto fd = new_socket();
  if (!fd) return fd;
  // As a server would bind it: a port with connections lingering in TIME_WAIT counts as free.
  const int on = 1;
  ::setsockopt(fd->get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = loopback(port);
  if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail(os_error_text(errno));
  }
  if (::listen(fd->get(), 128) != 0) return fail(os_error_text(errno));
  return fd;
}

Result<uint16_t> local_port(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return fail(os_error_text(errno));
  }
  // With port 0 given to listen_loopback, this reads the port the system chose; ntohs turns it
  // from network byte order.
  return ntohs(address.sin_port);
}

Result<UniqueFd> connect_loopback(uint16_t port, std::chrono::milliseconds limit) {
  auto fd = new_socket();
  if (!fd) return fd;
  const int flags = ::fcntl(fd->get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd->get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return fail(os_error_text(errno));
  }
  const sockaddr_in address = loopback(port);
  // The socket is non-blocking here, so connect usually returns EINPROGRESS, and the wait below
  // ends at the deadline instead of the system's own connect timeout.
  if (::connect(fd->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return fail(os_error_text(errno));
    pollfd waiting{fd->get(), POLLOUT, 0};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // The remaining time is worked out again on each turn, so an EINTR retry does not restart
      // the limit: with 500 ms and an interrupt after 200 ms, the next poll waits about 300 ms.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return fail(os_error_text(errno));
      if (ready == 0) return fail(os_error_text(ETIMEDOUT));
      break;
    }
    // Writability only says the attempt has ended; SO_ERROR tells whether it succeeded, for
    // example a refused connection.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd->get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      return fail(os_error_text(errno));
    }
    if (error != 0) return fail(os_error_text(error));
  }
  if (::fcntl(fd->get(), F_SETFL, flags) != 0) return fail(os_error_text(errno));
  return fd;
}

Status set_io_timeouts(int fd, std::chrono::milliseconds limit) {
  timeval tv{};
  // 1500 ms becomes 1 s plus 500000 µs.
  tv.tv_sec = limit.count() / 1000;
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
      return fail(os_error_text(errno));
    }
  }
  return {};
}

Status send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a peer that has closed give EPIPE instead of raising SIGPIPE. A short
    // send drops only what went out, and the loop sends the rest.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace vemo::base
