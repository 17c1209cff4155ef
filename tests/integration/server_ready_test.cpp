// The identity probe against canned answers on a real socket, and the readiness wait against
// fixture servers: what counts as ready, and the text of each way it is not.
#include "supervisor/readiness.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "base/socket.h"
#include "supervisor/bring_up.h"
#include "supervisor/desktop_server.h"
#include "supervisor/identity_probe.h"
#include "supervisor/identity_response.h"
#include "supervisor/launch.h"
#include "support/app_process.h"
#include "support/headless.h"
#include "support/server_fixture.h"
#include "support/temp_dir.h"

namespace vemo::supervisor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;

// The instance id each probe expects the server to name. It is 64 characters long, which lets one
// case show where the status line is cut.
constexpr std::string_view kId = "3f1c9e0b8a7d6c5b4a39281706f5e4d3c2b1a09f8e7d6c5b4a3928170f5e4d3c";

// Accepts one connection, keeps the request, answers `answer` and closes.
class CannedServer {
 public:
  // Listens on a system-chosen port at once, so port() is valid before any probe is made; the
  // thread accepts exactly one connection.
  explicit CannedServer(std::string answer) {
    listener_ = std::move(*base::listen_loopback(0));
    port_ = *base::local_port(listener_.get());
    thread_ = std::thread([this, answer = std::move(answer)] {
      base::UniqueFd connection(::accept(listener_.get(), nullptr, nullptr));
      if (!connection) return;
      char buffer[1024];
      // Reads until the blank line that ends the request head, or until the peer closes or an
      // error occurs.
      while (request_.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(connection.get(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request_.append(buffer, static_cast<size_t>(n));
      }
      (void)base::send_all(connection.get(), answer);
    });
  }
  // Joins the thread, which waits in accept until a client connects, so every CannedServer must be
  // probed before it is destroyed.
  ~CannedServer() { thread_.join(); }
  uint16_t port() const { return port_; }
  const std::string& request() const { return request_; }

 private:
  base::UniqueFd listener_;
  uint16_t port_ = 0;
  std::string request_;
  std::thread thread_;
};

TEST(IdentityProbe, AcceptsOnlyA204NamingThisLaunch) {
  const std::string id(kId);
  struct Case {
    std::string name, answer, failure;  // failure empty: accepted
  };
  // Accepted are a header name in any case, whitespace around the value and a body after the head.
  // Rejected are a space before the colon, any status but 204, another id, a missing reason
  // phrase, the header only in the status line and a head without its closing blank line. Each
  // rejection quotes the status line.
  const std::vector<Case> cases = {
      {"mixed-case header",
       "HTTP/1.1 204 No Content\r\nX-Vemo-Desktop-Instance: " + id + "\r\n\r\n", ""},
      {"HTTP/1.0, spaces around the value",
       "HTTP/1.0 204 No Content\r\nDate: x\r\nx-vemo-desktop-instance:  " + id + " \t\r\n\r\n", ""},
      {"a body after the head",
       "HTTP/1.1 204 No Content\r\nx-vemo-desktop-instance:" + id + "\r\n\r\nignored body", ""},
      {"space before the colon",
       "HTTP/1.1 204 No Content\r\nx-vemo-desktop-instance : " + id + "\r\n\r\n",
       "unexpected response: HTTP/1.1 204 No Content"},
      {"status 200", "HTTP/1.1 200 OK\r\nx-vemo-desktop-instance: " + id + "\r\n\r\n",
       "unexpected response: HTTP/1.1 200 OK"},
      {"another launch", "HTTP/1.1 204 No Content\r\nx-vemo-desktop-instance: other\r\n\r\n",
       "unexpected response: HTTP/1.1 204 No Content"},
      {"no reason phrase", "HTTP/1.1 204\r\nx-vemo-desktop-instance: " + id + "\r\n\r\n",
       "unexpected response: HTTP/1.1 204"},
      {"identifier only in the status line",
       "HTTP/1.1 204 x-vemo-desktop-instance: " + id + "\r\n\r\n",
       "unexpected response: HTTP/1.1 204 x-vemo-desktop-instance: " + id.substr(0, 42)},
      {"head never ends", "HTTP/1.1 204 No Content\r\nx-vemo-desktop-instance: " + id + "\r\n",
       "unexpected response: HTTP/1.1 204 No Content"},
      {"not UTF-8", "HTTP/1.1 204 No \xff\r\nx-vemo-desktop-instance: " + id + "\r\n\r\n",
       "unexpected response: HTTP/1.1 204 No \xEF\xBF\xBD"},
      {"control characters in the status line",
       std::string("HTTP/1.1 500 \0oops\x1b[2J\x7f\r\n\r\n", 27),
       "unexpected response: HTTP/1.1 500 \xEF\xBF\xBDoops\xEF\xBF\xBD[2J\xEF\xBF\xBD"},
      {"nothing at all", "", "empty response"},
      {"blank first line", "  \r\nHTTP/1.1 204 No Content\r\n\r\n", "empty response"},
  };
  // In failure text, invalid bytes and control characters each become one replacement character,
  // and the status line is cut to 80 characters: 38 before the id plus its first 42. The
  // control-character answer is built with an explicit length of 27 because it holds a NUL.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CannedServer server(c.answer);
    // kMonitorProbeLimits gives each probe 500 ms, as the silence case below shows.
    auto probe = probe_server_identity(server.port(), id, kMonitorProbeLimits);
    if (c.failure.empty()) {
      EXPECT_TRUE(probe) << probe.error();
    } else {
      ASSERT_FALSE(probe);
      EXPECT_EQ(probe.error(), c.failure);
    }
  }
}

TEST(IdentityProbe, SendsOneCloseDelimitedRequestNamingTheAddress) {
  // The answer does not matter here; only the request the server kept is checked.
  CannedServer server("HTTP/1.1 204 No Content\r\n\r\n");
  (void)probe_server_identity(server.port(), kId, kMonitorProbeLimits);
  EXPECT_EQ(server.request(), "GET /api/desktop/identity HTTP/1.1\r\nHost: 127.0.0.1:" +
                                  std::to_string(server.port()) + "\r\nConnection: close\r\n\r\n");
}

TEST(IdentityProbe, ConnectionAndSilenceFailuresNameTheirCause) {
  auto listener = base::listen_loopback(0);
  const uint16_t port = *base::local_port(listener->get());
  // Listening but never accepting: the kernel completes the connection, nobody answers.
  auto silent = probe_server_identity(port, kId, kMonitorProbeLimits);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(),
            "no response within 500ms: Resource temporarily unavailable (os error 11)");
  // Closing the listener frees the port, so the next probe is refused.
  listener->reset();
  auto refused = probe_server_identity(port, kId, kMonitorProbeLimits);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "connect failed: Connection refused (os error 111)");
}

// The tail is at most the last 1024 bytes of the file, with surrounding whitespace trimmed; a
// missing file gives an empty tail.
TEST(ServerLogTail, IsTheTrimmedLastKibibyte) {
  TempDir dir;
  const fs::path log = dir.path() / "server.log";
  EXPECT_EQ(read_server_log_tail(log), "") << "missing file";
  test::write_file(log, "\n  ten bytes");
  EXPECT_EQ(read_server_log_tail(log), "ten bytes");
  // 1,023 bytes after a two-byte character whose first byte falls outside the tail.
  test::write_file(log, "old lines\n\xC3\xA9" + std::string(1023, 'x'));
  // The last 1024 bytes are the second byte of the two-byte character plus 1023 x's; that lone
  // byte comes back as one replacement character.
  EXPECT_EQ(read_server_log_tail(log), "\xEF\xBF\xBD" + std::string(1023, 'x'));
}

// Launches a fixture through launch_server but leaves the readiness wait to the test, which calls
// wait_for_server_ready itself.
class ReadinessWait : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("SHELL", "/bin/sh", 1); }

  // Launches `fixture` through the real launch path.
  LaunchedServer launch(std::string_view fixture) {
    test::lay_out_resources(resources.path(), fixture);
    app = test::make_headless_app(home.path(), {}, {.env = {}, .resource_dir = resources.path()});
    auto launched =
        launch_server(*app, {"token", std::string(kId), test::free_loopback_port(), nullptr});
    // Throws instead of asserting, since the ASSERT macros cannot be used in a function that
    // returns a value.
    if (!launched) throw std::runtime_error(launched.error().message);
    return std::move(*launched);
  }

  TempDir home;
  TempDir resources;
  std::unique_ptr<host::headless::HeadlessApp> app;
};

// Stops a launched server's tree when the test ends, however it ends.
struct StopAtEnd {
  LaunchedServer& server;
  // Declared after the server it refers to, so it is destroyed first and stops the child while the
  // reference is still valid.
  ~StopAtEnd() { DesktopServer(std::move(server.child)).stop(); }
};

TEST_F(ReadinessWait, WaitsForASlowServer) {
  ::setenv("FIXTURE_DELAY_MS", "1500", 1);
  // The fixture waits 1.5 s before it answers, well inside the 30 s limit.
  auto server = launch("slow-start.cjs");
  StopAtEnd stop{server};
  auto ready = wait_for_server_ready(server.child, server.port, kId, server.log_path, 30s);
  EXPECT_TRUE(ready) << ready.error().message;
}

TEST_F(ReadinessWait, AServerThatExitsIsReportedAtOnce) {
  ::setenv("FIXTURE_EXIT_CODE", "7", 1);
  auto server = launch("early-exit.cjs");
  StopAtEnd stop{server};
  // The 60 s limit is never reached: the early exit is reported with its exit status and the log
  // path.
  auto ready = wait_for_server_ready(server.child, server.port, kId, server.log_path, 60s);
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().message,
            "Vemo Agent server exited early with exit status: 7; see " + server.log_path.string());
}

// Each fixture answers, but never as this launch, so each wait runs to its limit. The message
// gives the probe count, the last probe's failure and the log path.
TEST_F(ReadinessWait, AServerThatNeverAnswersAsThisLaunchRunsIntoTheDeadline) {
  struct Case {
    std::string fixture;
    std::chrono::seconds limit;
    std::string last;
  };
  // silent.cjs gets 3 s because each readiness probe waits up to 2 s for an answer, as its
  // expected text shows.
  const std::vector<Case> cases = {
      {"wrong-id.cjs", 2s, "unexpected response: HTTP/1.1 204 No Content"},
      {"status-200.cjs", 2s, "unexpected response: HTTP/1.1 200 OK"},
      {"silent.cjs", 3s, "no response within 2s: Resource temporarily unavailable (os error 11)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto server = launch(c.fixture);
    StopAtEnd stop{server};
    auto ready = wait_for_server_ready(server.child, server.port, kId, server.log_path, c.limit);
    ASSERT_FALSE(ready);
    const std::regex expected("Vemo Agent server did not start within " +
                              std::to_string(c.limit.count()) +
                              " seconds \\(([0-9]+) probes, last: (.*)\\); see (.*)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(ready.error().message, match, expected)) << ready.error().message;
    EXPECT_GE(std::stoi(match[1]), 1);
    EXPECT_EQ(match[2], c.last);
    EXPECT_EQ(match[3], server.log_path.string());
  }
}

TEST_F(ReadinessWait, NothingListeningCountsEveryRefusedProbe) {
  // A live process that never listens. /bin/sleep keeps the wait from seeing an early exit, and
  // the closed listener leaves the port refusing every connect.
  TempDir log_dir;
  base::SpawnOptions options;
  options.program = "/bin/sleep";
  options.args = {"30"};
  auto sleeper = base::spawn(options);
  ASSERT_TRUE(sleeper);
  auto listener = base::listen_loopback(0);
  const uint16_t port = *base::local_port(listener->get());
  listener->reset();
  auto ready = wait_for_server_ready(*sleeper, port, kId, log_dir.path() / "server.log", 1s);
  ::kill(sleeper->pid(), SIGKILL);
  (void)sleeper->wait();
  ASSERT_FALSE(ready);
  const std::regex expected(
      "Vemo Agent server did not start within 1 seconds \\(([0-9]+) probes, last: connect failed: "
      "Connection refused \\(os error 111\\)\\); see .*/server.log");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(ready.error().message, match, expected)) << ready.error().message;
  // A refused probe and its 25 ms pause take far less than the limit.
  EXPECT_GT(std::stoi(match[1]), 5);
}

// Runs the whole bring-up and reads desktop.log back as a list of messages.
class ServerStart : public ReadinessWait {
 protected:
  void use(std::string_view fixture) {
    test::lay_out_resources(resources.path(), fixture);
    app = test::make_headless_app(home.path(), {}, {.env = {}, .resource_dir = resources.path()});
  }
  std::vector<std::string> log_messages() const {
    std::vector<std::string> messages;
    std::istringstream in(read_file(home.path() / ".local/share/app.vemo.agent/logs/desktop.log"));
    std::string line;
    while (std::getline(in, line)) {
      // An entry starts with a line whose character at index 23 is Z, and its message starts at
      // index 25. Any other line continues the previous message, as the server.log tail does in a
      // failure entry.
      if (line.size() > 25 && line[23] == 'Z') {
        messages.push_back(line.substr(25));
      } else if (!messages.empty()) {
        messages.back() += "\n" + line;
      }
    }
    return messages;
  }
  // The preferred port is chosen when the fixture is built; the port-loss test compares the served
  // port against it.
  const LaunchRequest values{"token", std::string(kId), test::free_loopback_port(), nullptr};
};

TEST_F(ServerStart, ReadyServerIsLoggedRegisteredAndReachedThroughTheMainUrl) {
  use("ready.cjs");
  auto url = bring_up_server(*app, values, 30s);
  ASSERT_TRUE(url) << url.error().message;
  ASSERT_TRUE(url->port());
  EXPECT_EQ(url->href(), "http://127.0.0.1:" + std::to_string(*url->port()) + "/");
  const auto messages = log_messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "server ready at " + url->href());
  EXPECT_TRUE(
      std::regex_match(messages[1], std::regex("startup timing: server ready \\(\\+[0-9]+ms\\)")))
      << messages[1];
  // A successful start registers a DesktopServer in the app's state.
  EXPECT_TRUE(app->try_state<DesktopServer>());
}

TEST_F(ServerStart, AFailedStartIsLoggedWithTheLogTailAndNotRegistered) {
  ::setenv("FIXTURE_EXIT_CODE", "1", 1);
  use("early-exit.cjs");
  auto url = bring_up_server(*app, values, 30s);
  ASSERT_FALSE(url);
  const std::string log = (home.path() / ".local/share/app.vemo.agent/logs/server.log").string();
  EXPECT_EQ(url.error().message, "Vemo Agent server exited early with exit status: 1; see " + log);
  // The failure entry carries the error, followed on later lines by the tail of server.log.
  EXPECT_EQ(log_messages(),
            std::vector<std::string>{"server start failed: " + url.error().message +
                                     "\nserver.log tail:\nfixture: cannot start, giving up"});
  EXPECT_FALSE(app->try_state<DesktopServer>());
}

// Another program takes the chosen port before the server listens: the start is made again on
// another port, logged, and never reaches the user as a failure.
TEST_F(ServerStart, AServerThatLostItsPortToAnotherProgramStartsAgainElsewhere) {
  use("port-thief.cjs");
  auto url = bring_up_server(*app, values, 30s);
  const fs::path thief_file = test::server_dir(resources.path()) / "thief.pid";
  // The fixture writes thief.pid for the program that took the port; that program is killed before
  // any assertion can end the test early.
  const pid_t thief = fs::exists(thief_file) ? std::stoi(read_file(thief_file)) : 0;
  if (thief > 0) ::kill(thief, SIGKILL);
  ASSERT_GT(thief, 0) << "the fixture never took the port";
  ASSERT_TRUE(url) << url.error().message;
  // The new start must not be served on the port that was taken.
  ASSERT_NE(url->port(), values.preferred_port) << "served on the port that was taken";
  const auto messages = log_messages();
  // Three entries: the port loss, the ready line and a timing line that is not checked here.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "server port " + std::to_string(*values.preferred_port) +
                             " was taken by another program before the server could listen; "
                             "starting the server again on another port");
  EXPECT_EQ(messages[1], "server ready at " + url->href());
  EXPECT_TRUE(app->try_state<DesktopServer>());
}

TEST_F(ServerStart, AServerThatNeverBecameReadyIsStopped) {
  use("wrong-id.cjs");
  // Long enough for the runtime to start and report even on a busy machine.
  auto url = bring_up_server(*app, values, 4s);
  ASSERT_FALSE(url);
  // The fixture writes server.json once it runs, and its pid must be gone after the failed start.
  const fs::path report = test::server_dir(resources.path()) / "server.json";
  ASSERT_TRUE(fs::exists(report));
  const pid_t pid = nlohmann::json::parse(read_file(report))["pid"];
  EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(pid); }, 5s));
}

}  // namespace
}  // namespace vemo::supervisor
