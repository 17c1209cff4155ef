// "plugin:process|restart" on the real program: the exit sequence runs (the server group is
// stopped, "exit" is logged), then a new process starts with the same arguments, finds no old
// instance on the bus and serves its own page with a single server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <regex>

#include "support/page_program.h"
#include "support/server_fixture.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<pid_t> startup_pids(const std::vector<std::string>& messages) {
  static const std::regex startup(R"(^startup v\S+ pid (\d+) \(linux\)$)");
  std::vector<pid_t> pids;
  for (const auto& m : messages) {
    std::smatch match;
    if (std::regex_match(m, match, startup)) pids.push_back(std::stoi(match[1]));
  }
  return pids;
}

std::vector<std::string> cmdline_of(pid_t pid) {
  const std::string all = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    const size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    start = end == std::string::npos ? all.size() : end + 1;
  }
  return args;
}

TEST(ProcessService, RestartEndsThisLaunchAndStartsTheProgramAgainWithItsArguments) {
  AppOptions options;
  options.args = {"--a flag", "two words"};
  PageProgram program(options);
  ASSERT_TRUE(program.started()) << program.app().output();
  const pid_t first = program.app().pid();
  const int first_server = program.wait_report("server")->value("pid", 0);

  EXPECT_EQ(program.call("plugin:process|exit")["err"],
            "Command plugin:process|exit not allowed by ACL");
  // Its reply may never reach the server: the page goes with the first launch.
  program.call_async("plugin:process|restart");

  auto status = program.app().wait_exit(30s);
  ASSERT_TRUE(status) << "the first launch never ended";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.app().output();
  EXPECT_FALSE(process_alive(first_server)) << "the first launch's server outlived it";

  // The new launch serves its own page with its own server.
  auto second_server = program.wait_report("server", 2, 40s);
  ASSERT_TRUE(second_server) << program.app().output();
  ASSERT_TRUE(program.wait_report("load", 2, 40s)) << program.app().output();
  const auto messages = program.app().log_messages();
  const auto pids = startup_pids(messages);
  ASSERT_EQ(pids.size(), 2u) << program.app().log_text();
  EXPECT_EQ(pids[0], first);
  const pid_t second = pids[1];
  EXPECT_NE(second, first);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "exit"), 1) << program.app().log_text();
  EXPECT_TRUE(process_alive(second));
  EXPECT_EQ(cmdline_of(second),
            (std::vector<std::string>{fs::canonical(program.executable()).string(), "--a flag",
                                      "two words"}));
  const int new_server = second_server->value("pid", 0);
  EXPECT_TRUE(process_alive(new_server));
  EXPECT_FALSE(process_alive(first_server));

  // The new launch is a whole program: its quit stops its server too.
  ::kill(second, SIGTERM);
  EXPECT_TRUE(wait_until([&] { return !process_alive(second); }, 20s));
  EXPECT_TRUE(wait_until([&] { return !process_alive(new_server); }, 10s));
  EXPECT_EQ(program.app().log_messages().back(), "exit");
}

}  // namespace
}  // namespace vemo::test
