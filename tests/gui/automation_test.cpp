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

TEST(Automation, OnlyLoopbackAddressesWithAPortCount) {
  using host::gtk::automation::is_loopback_address;
  struct Case {
    std::string_view address;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1:4321", true},
      {"127.45.6.7:1", true},
      {"127.255.255.255:65535", true},
      {"[::1]:4321", true},
      {"localhost:4321", true},
      // Every interface, or another machine's.
      {"0.0.0.0:4321", false},
      {"[::]:4321", false},
      {"192.168.1.5:4321", false},
      {"128.0.0.1:4321", false},
      {"[::ffff:127.0.0.1]:4321", false},
      // A name the resolver could map anywhere; no host at all.
      {"example.com:4321", false},
      {"localhost.:4321", false},
      {":4321", false},
      {"[]:4321", false},
      // Spellings a socket library might read as another address.
      {"127.1:4321", false},
      {"0177.0.0.1:4321", false},
      {"127.0.0.01:4321", false},
      {"::1:4321", false},
      {" 127.0.0.1:4321", false},
      // The port: a plain number from 1 to 65535.
      {"127.0.0.1", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:0", false},
      {"127.0.0.1:65536", false},
      {"127.0.0.1:99999999999", false},
      {"127.0.0.1:80x", false},
      {"127.0.0.1:+80", false},
      {"127.0.0.1:080", false},
      {"127.0.0.1:80 ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_loopback_address(c.address), c.loopback) << c.address;
  }
}

TEST(Automation, OnlyADriverLaunchKeepsInspectorVariablesAndOnlyOnLoopback) {
  using host::gtk::automation::decide;
  using host::gtk::automation::InspectorVariables;
  const std::vector<std::string> driven = {"vemo-agent", "--automation"};
  const std::vector<std::string> plain = {"vemo-agent"};
  struct Case {
    std::string_view name;
    const std::vector<std::string>& arguments;
    InspectorVariables variables;
    bool driven, keep_server, keep_http_server;
  };
  const Case cases[] = {
      {"the driver, with a loopback frontend",
       driven,
       {"127.0.0.1:4000", "127.0.0.1:4001"},
       true,
       true,
       true},
      {"the driver, without a frontend",
       driven,
       {"127.0.0.1:4000", std::nullopt},
       true,
       true,
       false},
      // The frontend's server would listen on every interface: it goes, automation stays.
      {"the driver, with a frontend for everyone",
       driven,
       {"127.0.0.1:4000", "0.0.0.0:4001"},
       true,
       true,
       false},
      {"the driver, with a frontend on another address",
       driven,
       {"[::1]:4000", "192.168.1.5:4001"},
       true,
       true,
       false},
      {"the driver, with an empty frontend", driven, {"127.0.0.1:4000", ""}, true, true, false},
      // Not the driver: nothing stays, however local.
      {"an inspector for everyone",
       driven,
       {"0.0.0.0:4000", "127.0.0.1:4001"},
       false,
       false,
       false},
      {"no --automation", plain, {"127.0.0.1:4000", "127.0.0.1:4001"}, false, false, false},
      {"a frontend alone", driven, {std::nullopt, "127.0.0.1:4001"}, false, false, false},
  };
  for (const Case& c : cases) {
    const auto decision = decide(c.arguments, c.variables);
    EXPECT_EQ(decision.driven, c.driven) << c.name;
    EXPECT_EQ(decision.keep_server, c.keep_server) << c.name;
    EXPECT_EQ(decision.keep_http_server, c.keep_http_server) << c.name;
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

// The listening TCP sockets on `port`, as ss prints their local addresses ("127.0.0.1:4001").
std::string listening_on(uint16_t port) {
  return command_output("ss -ltnH 'sport = :" + std::to_string(port) +
                        "' 2>/dev/null | awk '{print $4}'");
}

// The inspector's web frontend gives whoever reaches it the page's scripts: in a driven launch
// it listens where the driver said only when that is this machine's loopback.
TEST(Automation, InspectorFrontendListensOnlyOnLoopback) {
  for (const std::string host : {"0.0.0.0", "127.0.0.1"}) {
    SCOPED_TRACE("WEBKIT_INSPECTOR_HTTP_SERVER=" + host);
    const uint16_t driver_port = free_port();
    const uint16_t frontend_port = free_port();
    ASSERT_NE(driver_port, frontend_port);
    TempDir home;
    AppOptions options{
        .args = {"--automation"},
        .env = {{"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(driver_port)},
                {"WEBKIT_INSPECTOR_HTTP_SERVER", host + ":" + std::to_string(frontend_port)}}};
    AppProcess app(home.path(), options);
    ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text() << app.output();
    // WebKit opens one server: the frontend's when its variable is there, else the driver's.
    if (host == "127.0.0.1") {
      EXPECT_TRUE(wait_until([&] { return !listening_on(frontend_port).empty(); }, 10s));
      EXPECT_EQ(listening_on(frontend_port), "127.0.0.1:" + std::to_string(frontend_port) + "\n");
    } else {
      EXPECT_TRUE(wait_until([&] { return accepts_connections(driver_port); }, 10s));
      EXPECT_EQ(listening_on(frontend_port), "");
    }
    app.signal(SIGTERM);
    const auto status = app.wait_exit();
    ASSERT_TRUE(status && WIFEXITED(*status)) << app.output();
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }
}

}  // namespace
}  // namespace vemo::test
