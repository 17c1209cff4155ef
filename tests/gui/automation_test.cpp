// WebKitWebDriver may drive the program only in a launch it made: the decision, and what a launch
// with only one of the driver's signs leaves open (nothing). The driven session itself runs in
// `make e2e`.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/gtk/automation.h"
#include "support/app_process.h"

namespace vemo::test {
namespace {

TEST(Automation, OnlyTheDriversArgumentAndLoopbackAddressTogetherAllowIt) {
  using host::gtk::automation::driver_started;
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string_view> server;
    bool driven;
  };
  const Case cases[] = {
      {{"vemo-agent", "--automation"}, "127.0.0.1:4321", true},
      {{"vemo-agent", "--autostart", "--automation"}, "localhost:4321", true},
      {{"vemo-agent", "--automation"}, "[::1]:4321", true},
      // Either sign alone is not the driver.
      {{"vemo-agent", "--automation"}, std::nullopt, false},
      {{"vemo-agent"}, "127.0.0.1:4321", false},
      // An inspector server reachable from other machines is never opened by this program.
      {{"vemo-agent", "--automation"}, "0.0.0.0:4321", false},
      {{"vemo-agent", "--automation"}, "192.168.1.5:4321", false},
      {{"vemo-agent", "--automation"}, "127.0.0.1", false},
      {{"vemo-agent", "--automation"}, "127.0.0.1:", false},
      {{"vemo-agent", "--automation"}, "127.0.0.1:80x", false},
      // The program path is no argument; a look-alike is none either.
      {{"--automation"}, "127.0.0.1:4321", false},
      {{"vemo-agent", "--automation=1"}, "127.0.0.1:4321", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back() + " " + std::string(c.server.value_or("(unset)")));
    EXPECT_EQ(driver_started(c.arguments, c.server), c.driven);
  }
}

uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = fd >= 0 &&
                     ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (fd >= 0) ::close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

bool accepts_connections(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected =
      fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return connected;
}

// WebKit opens its inspector server, the driver's way in, for any process that has the variable;
// this program keeps it closed unless the launch also asked for automation.
TEST(Automation, InspectorServerListensOnlyForADriverLaunch) {
  for (const bool with_argument : {false, true}) {
    SCOPED_TRACE(with_argument ? "--automation" : "no argument");
    const uint16_t port = free_port();
    TempDir home;
    AppOptions options{.env = {{"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(port)}}};
    if (with_argument) options.args = {"--automation"};
    AppProcess app(home.path(), options);
    ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text() << app.output();
    if (with_argument) {
      EXPECT_TRUE(wait_until([&] { return accepts_connections(port); }, 10s));
    } else {
      EXPECT_FALSE(accepts_connections(port));
    }
    app.signal(SIGTERM);
    const auto status = app.wait_exit();
    ASSERT_TRUE(status && WIFEXITED(*status)) << app.output();
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }
}

}  // namespace
}  // namespace vemo::test
