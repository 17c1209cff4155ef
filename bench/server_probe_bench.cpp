// One identity probe against a bare TCP connect-and-close on loopback, both against a server
// thread in this process that answers like the real server's identity endpoint.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "base/socket.h"
#include "supervisor/identity_probe.h"

namespace {

using namespace vemo;

constexpr std::string_view kId = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Accepts connections; answers a request with the identity head, closes a silent one.
class IdentityServer {
 public:
  IdentityServer() {
    listener_ = std::move(*base::listen_loopback(0));
    port_ = *base::local_port(listener_.get());
    thread_ = std::thread([this] {
      const std::string answer =
          "HTTP/1.1 204 No Content\r\nx-vemo-desktop-instance: " + std::string(kId) +
          "\r\nConnection: close\r\n\r\n";
      while (!stop_) {
        base::UniqueFd c(::accept(listener_.get(), nullptr, nullptr));
        if (!c || stop_) continue;
        char buffer[1024];
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::recv(c.get(), buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<size_t>(n));
        }
        if (!request.empty()) (void)base::send_all(c.get(), answer);
      }
    });
  }
  ~IdentityServer() {
    stop_ = true;
    (void)base::connect_loopback(port_, std::chrono::milliseconds(100));
    thread_.join();
  }
  uint16_t port() const { return port_; }

 private:
  base::UniqueFd listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

IdentityServer& server() {
  static IdentityServer instance;
  return instance;
}

void BM_ConnectAndClose(benchmark::State& state) {
  for (auto _ : state) {
    auto c = base::connect_loopback(server().port(), std::chrono::milliseconds(1000));
    if (!c) {
      state.SkipWithError(c.error().c_str());
      break;
    }
    // Close, and wait until the server has closed its end too, so that the server keeps up and
    // the comparison with the probe's full exchange is fair.
    ::shutdown(c->get(), SHUT_WR);
    char byte;
    while (::recv(c->get(), &byte, 1, 0) > 0) {
    }
  }
}
BENCHMARK(BM_ConnectAndClose);

void BM_IdentityProbe(benchmark::State& state) {
  for (auto _ : state) {
    auto probe =
        supervisor::probe_server_identity(server().port(), kId, supervisor::kReadinessProbeLimits);
    if (!probe) {
      state.SkipWithError(probe.error().c_str());
      break;
    }
  }
}
BENCHMARK(BM_IdentityProbe);

}  // namespace
