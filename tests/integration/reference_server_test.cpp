// The bundled reference server on its own: its identity answer, its page, the token on its API,
// and that it never outlives the process that started it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include "base/process.h"
#include "base/socket.h"
#include "supervisor/identity_probe.h"
#include "support/app_process.h"
#include "support/server_fixture.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kToken =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view kInstance = "instance-of-this-test";

// One HTTP/1.1 request; the whole answer as the server sent it.
std::string http(uint16_t port, const std::string& path, const std::string& headers = "") {
  auto connection = base::connect_loopback(port, 1s);
  if (!connection) return "";
  (void)base::set_io_timeouts(connection->get(), 2s);
  (void)base::send_all(connection->get(), "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                              headers + "Connection: close\r\n\r\n");
  std::string answer;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::recv(connection->get(), buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  return answer;
}

class ReferenceServer : public ::testing::Test {
 protected:
  // Starts the real server with `parent` as the process it must not outlive, writing its output to
  // `log_file` (server.log in the test's folder by default).
  void start(pid_t parent, std::optional<fs::path> log_file = std::nullopt) {
    auto listener = base::listen_loopback(0);
    port = *base::local_port(listener->get());
    listener->reset();
    auto env = base::current_environment();
    env["HOSTNAME"] = "127.0.0.1";
    env["PORT"] = std::to_string(port);
    env["VEMO_DESKTOP_API_TOKEN"] = kToken;
    env["VEMO_DESKTOP_INSTANCE_ID"] = kInstance;
    env["VEMO_WEB_PARENT_PID"] = std::to_string(parent);
    log = ::open(log_file.value_or(dir.path() / "server.log").c_str(),
                 O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    base::SpawnOptions options;
    options.program = node_executable();
    options.args = {(fs::path(VEMO_SOURCE_DIR) / "server/desktop-server.cjs").string()};
    options.env = env;
    options.stdout_fd = log;
    options.stderr_fd = log;
    options.new_process_group = true;
    server.emplace(std::move(*base::spawn(options)));
    ASSERT_TRUE(wait_until(
        [&] {
          return supervisor::probe_server_identity(port, kInstance,
                                                   supervisor::kReadinessProbeLimits)
              .has_value();
        },
        20s));
  }
  void TearDown() override {
    if (server && !server->try_wait().value_or(std::nullopt)) {
      ::kill(-server->pid(), SIGKILL);
      (void)server->wait();
    }
    if (log >= 0) ::close(log);
  }
  std::string server_log() const { return read_file(dir.path() / "server.log"); }

  TempDir dir;
  uint16_t port = 0;
  int log = -1;
  std::optional<base::Child> server;
};

TEST_F(ReferenceServer, AnswersItsIdentityServesThePageAndGuardsItsApi) {
  start(::getpid());
  const std::string identity = http(port, "/api/desktop/identity");
  EXPECT_TRUE(identity.starts_with("HTTP/1.1 204 No Content\r\n")) << identity;
  EXPECT_NE(identity.find("x-vemo-desktop-instance: instance-of-this-test\r\n"), std::string::npos);

  const std::string page = http(port, "/");
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page;
  EXPECT_NE(page.find("text/html"), std::string::npos);
  EXPECT_NE(page.find("Connected"), std::string::npos);

  const std::string bearer = "Authorization: Bearer " + std::string(kToken) + "\r\n";
  EXPECT_TRUE(http(port, "/api/health").starts_with("HTTP/1.1 401 ")) << "no token";
  EXPECT_TRUE(
      http(port, "/api/health", "Authorization: Bearer " + std::string(kToken).substr(1) + "\r\n")
          .starts_with("HTTP/1.1 401 "))
      << "a shorter token";
  EXPECT_TRUE(http(port, "/api/health", bearer).starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(http(port, "/api/nothing-here", bearer).starts_with("HTTP/1.1 404 "));
  EXPECT_TRUE(http(port, "/api/nothing-here").starts_with("HTTP/1.1 401 "))
      << "unknown API routes do not tell an outsider they do not exist";

  EXPECT_EQ(server_log().find(kToken), std::string::npos);

  // Panel scripts come from the ui folder by plain name only.
  struct Case {
    const char* path;
    const char* status;
  };
  for (const Case& c :
       {Case{"/ui/services-panel.js", "200 OK"}, Case{"/ui/missing.js", "404 "},
        Case{"/ui/../desktop-server.cjs", "404 "}, Case{"/ui/%2e%2e%2fdesktop-server.js", "404 "},
        Case{"/ui/index.html", "404 "}, Case{"/ui/Upper.js", "404 "}}) {
    const std::string reply = http(port, c.path);
    EXPECT_TRUE(reply.starts_with(std::string("HTTP/1.1 ") + c.status)) << c.path << "\n" << reply;
  }
  EXPECT_NE(http(port, "/ui/services-panel.js").find("text/javascript"), std::string::npos);
}

TEST_F(ReferenceServer, EndsCleanlyOnSigterm) {
  start(::getpid());
  ::kill(server->pid(), SIGTERM);
  auto status = server->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << base::exit_status_text(*status);
}

// A full disk under the log: every line fails with ENOSPC, and the server starts, serves and ends
// as usual (its first line used to end it with status 1 before it ever listened).
TEST_F(ReferenceServer, AFullDiskUnderItsLogNeverEndsIt) {
  start(::getpid(), "/dev/full");
  EXPECT_TRUE(http(port, "/").starts_with("HTTP/1.1 200 OK\r\n"));
  ::kill(server->pid(), SIGTERM);
  auto status = server->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << base::exit_status_text(*status);
}

TEST_F(ReferenceServer, EndsWhenTheProcessThatStartedItIsGone) {
  base::SpawnOptions sleeper;
  sleeper.program = "/bin/sleep";
  sleeper.args = {"60"};
  auto parent = base::spawn(sleeper);
  ASSERT_TRUE(parent);
  start(parent->pid());
  ::kill(parent->pid(), SIGKILL);
  (void)parent->wait();
  EXPECT_TRUE(
      wait_until([&] { return server->try_wait().value_or(std::nullopt).has_value(); }, 10s))
      << server_log();
}

// The shell is the server's parent. Once it is gone the server goes too, even while the shell is
// a zombie its own parent has not reaped (a pid probe still finds that one).
TEST_F(ReferenceServer, EndsWhenTheShellThatStartedItDiesEvenWhileItIsAZombie) {
  for (const bool reaped : {true, false}) {
    SCOPED_TRACE(reaped ? "shell reaped" : "shell left as a zombie");
    TempDir run;
    const uint16_t server_port = free_loopback_port();
    auto env = base::current_environment();
    env["HOSTNAME"] = "127.0.0.1";
    env["PORT"] = std::to_string(server_port);
    env["VEMO_DESKTOP_API_TOKEN"] = kToken;
    env["VEMO_DESKTOP_INSTANCE_ID"] = kInstance;
    const fs::path pid_file = run.path() / "server.pid";
    base::SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", R"(VEMO_WEB_PARENT_PID=$$ "$0" "$1" & echo $! > "$2"; wait)",
                    node_executable().string(),
                    (fs::path(VEMO_SOURCE_DIR) / "server/desktop-server.cjs").string(),
                    pid_file.string()};
    options.env = env;
    options.new_process_group = true;
    auto shell = base::spawn(options);
    ASSERT_TRUE(shell) << shell.error();
    ASSERT_TRUE(wait_until(
        [&] {
          return supervisor::probe_server_identity(server_port, kInstance,
                                                   supervisor::kReadinessProbeLimits)
              .has_value();
        },
        20s));
    const pid_t server_pid = std::stoi(read_file(pid_file));
    ::kill(shell->pid(), SIGKILL);
    if (reaped) (void)shell->wait();
    EXPECT_TRUE(wait_until([&] { return !process_alive(server_pid); }, 10s));
    if (process_alive(server_pid)) ::kill(server_pid, SIGKILL);
    if (!reaped) (void)shell->wait();
  }
}

}  // namespace
}  // namespace vemo::test
