// Starting the background server from a resource folder: the port it gets, the search path and
// environment it sees, where its output goes, and each way the launch can fail.
#include "supervisor/launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "app/setup.h"
#include "base/quit_request.h"
#include "base/socket.h"
#include "native_prefs/ui_prefs_document.h"
#include "supervisor/bring_up.h"
#include "supervisor/desktop_server.h"
#include "supervisor/login_shell.h"
#include "supervisor/port.h"
#include "supervisor/process_tree.h"
#include "support/app_process.h"
#include "support/headless.h"
#include "support/server_fixture.h"
#include "support/temp_dir.h"

namespace vemo::supervisor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;
using test::TempDir;
using test::write_file;
using namespace std::chrono_literals;

uint16_t free_port() {
  return test::free_loopback_port();
}

// Each test gets two fresh folders: home, which the app treats as the user's home and under which
// the logs and compile cache appear, and resources, into which app_with lays out the runtime and
// the server fixture.
class ServerLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The login shell is the subject of its own tests; elsewhere a quick one will do.
    ::setenv("SHELL", "/bin/sh", 1);
  }

  // Lays out the runtime and server files under resources, with entry naming the fixture script to
  // run as the server; std::nullopt leaves the entry script out, as the missing-files test needs.
  // The app gets an empty environment and reads its resources from that folder.
  std::unique_ptr<host::headless::HeadlessApp> app_with(std::optional<std::string_view> entry) {
    test::lay_out_resources(resources.path(), entry);
    return test::make_headless_app(home.path(), {}, {.env = {}, .resource_dir = resources.path()});
  }
  // A request for a port nothing else uses, so that tests side by side do not meet.
  static LaunchRequest request() { return {"t", "i", free_port(), nullptr}; }
  // The folder launch_server opens server.log in. The tests expect launched->log_path to be this
  // folder plus server.log, and they create or replace parts of it to force failures.
  fs::path log_dir() const { return home.path() / ".local/share/app.vemo.agent/logs"; }

  TempDir home;
  TempDir resources;
};

// choose_server_port returns the preferred port unchanged when it can be bound.
TEST(ServerPort, APreferredPortIsUsedWhenFree) {
  const uint16_t port = free_port();
  EXPECT_EQ(choose_server_port(port), port);
}

TEST(ServerPort, ABusyPreferredPortFallsBackToTheFirstFreeFixedPort) {
  // Listening on port 0 lets the system pick a port; keeping the listener open holds that port
  // busy for the whole test.
  auto preferred = base::listen_loopback(0);
  const uint16_t busy = *base::local_port(preferred->get());
  // Hold every fixed port but one, so the answer does not depend on what else runs here.
  std::vector<base::UniqueFd> held;
  std::optional<uint16_t> left_free;
  // Binds each fixed port it can, but leaves unbound the first bindable port more than five above
  // kFirstFixedPort. With the range starting at N and every port free, N through N+5 are held and
  // N+6 is the answer, so the chooser has to walk past held ports instead of taking the first one.
  for (uint16_t port = kFirstFixedPort; port <= kLastFixedPort; ++port) {
    auto listener = base::listen_loopback(port);
    // A port that cannot be bound is taken by another program, so it counts as busy anyway.
    if (!listener) continue;
    if (!left_free && port > kFirstFixedPort + 5) {
      left_free = port;
      continue;
    }
    // The listeners stay open until held leaves scope at the end of the test.
    held.push_back(std::move(*listener));
  }
  // If no port past the first six can be bound, there is nothing to compare against, so the test
  // stops here.
  ASSERT_TRUE(left_free) << "the fixed range is taken by other programs";
  EXPECT_EQ(choose_server_port(busy), *left_free);
}

TEST(ServerPort, WithEveryCandidateBusyTheSystemsPortIsChosenAndReleased) {
  // Holds the preferred port and every fixed port that can be bound, and the rest are busy
  // elsewhere. No fixed candidate is left, so the chooser must take a system-assigned port outside
  // the range.
  auto preferred = base::listen_loopback(0);
  const uint16_t busy = *base::local_port(preferred->get());
  std::vector<base::UniqueFd> held;
  for (uint16_t port = kFirstFixedPort; port <= kLastFixedPort; ++port) {
    if (auto listener = base::listen_loopback(port)) held.push_back(std::move(*listener));
  }
  auto chosen = choose_server_port(busy);
  // The result carries error text when no port could be found at all.
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_NE(*chosen, busy);
  EXPECT_TRUE(*chosen < kFirstFixedPort || *chosen > kLastFixedPort) << *chosen;
  // Binding again succeeds only if choose_server_port closed the listener it used to get the port
  // from the system.
  EXPECT_TRUE(base::listen_loopback(*chosen)) << "the chosen port must be released again";
}

TEST(ServerPort, StoredPortsThatAreNotPlainPortNumbersAreIgnored) {
  // Each stored text with what it must give, and what a careless reading would make of it.
  const std::vector<std::pair<std::string, std::optional<uint16_t>>> stored = {
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"3.5", std::nullopt},
      {"70000", std::nullopt},
      {"\"8080\"", std::nullopt},
      {"true", std::nullopt},
      {"1", 1},
      {"65535", 65535},
      {"38480", 38480},
  };
  // Each text is put into a serverPort field as raw JSON, so "8080" with quotes arrives as a JSON
  // string and true as a boolean. Only integers from 1 to 65535 give a port.
  for (const auto& [text, expected] : stored) {
    SCOPED_TRACE(text);
    EXPECT_EQ(native_prefs::parse_ui_prefs("{\"serverPort\": " + text + "}").server_port, expected);
  }
  // A top-level array instead of an object gives no port rather than an error.
  EXPECT_EQ(native_prefs::parse_ui_prefs("[38480]").server_port, std::nullopt);
}

TEST_F(ServerLaunch, TheChosenPortIsRememberedBeforeTheServerStarts) {
  auto app = app_with("ready.cjs");
  const uint16_t preferred = free_port();
  std::optional<uint16_t> remembered;
  bool server_started_before = false;
  const fs::path seen = test::server_dir(resources.path()) / "seen.json";
  // The request fields, in order, are the token, the instance id, the preferred port and the
  // callback that stores the chosen port.
  auto launched = launch_server(*app, {"t", "i", preferred, [&](uint16_t port) {
                                         remembered = port;
                                         server_started_before = fs::exists(seen);
                                       }});
  ASSERT_TRUE(launched) << launched.error().message;
  DesktopServer guard(std::move(launched->child));
  // The preferred port was free, so the launch and the callback both use it.
  EXPECT_EQ(launched->port, preferred);
  EXPECT_EQ(remembered, preferred);
  EXPECT_FALSE(server_started_before);
}

// The window's web engine starts on the main thread while the login shell still runs, and never
// holds the server or its readiness wait back: without a shell to wait for it does not run.
TEST_F(ServerLaunch, WorkMeanwhileRunsOnlyWhileTheLoginShellStillRuns) {
  // The slow shell sleeps a second before printing its PATH, so LoginShellRun is still running
  // when launch_server is called.
  auto app = app_with("ready.cjs");
  const fs::path slow_shell = home.path() / "slow-shell";
  write_file(slow_shell, "#!/bin/sh\nsleep 1\necho PATH=/usr/bin:/bin\n");
  fs::permissions(slow_shell, fs::perms::owner_all);
  // Both cases share one app; only the request differs.
  for (const bool shell_ahead : {false, true}) {
    SCOPED_TRACE(shell_ahead ? "login shell still running" : "no shell run ahead");
    std::vector<std::string> order;
    LaunchRequest launch = request();
    // Both callbacks append to order, so the test sees which ran first and whether meanwhile ran
    // at all.
    launch.remember_port = [&](uint16_t) { order.emplace_back("port chosen"); };
    launch.meanwhile = [&] { order.emplace_back("meanwhile"); };
    if (shell_ahead) {
      ::setenv("SHELL", slow_shell.c_str(), 1);
      // start reads SHELL when it is called. The run therefore keeps the slow shell even though
      // SHELL is set back to /bin/sh straight after for the rest of the test.
      launch.login_shell = LoginShellRun::start();
      ::setenv("SHELL", "/bin/sh", 1);
    }
    auto launched = launch_server(*app, launch);
    ASSERT_TRUE(launched) << launched.error().message;
    DesktopServer guard(std::move(launched->child));
    // With a shell running ahead, meanwhile runs before the port is chosen; without one it is
    // never called.
    const std::vector<std::string> expected =
        shell_ahead ? std::vector<std::string>{"meanwhile", "port chosen"}
                    : std::vector<std::string>{"port chosen"};
    EXPECT_EQ(order, expected);
  }
}

// SHELL is process-wide, so SetUp records its value (or its absence) and TearDown puts it back,
// even when a test changed it with setenv.
class LoginShell : public ::testing::Test {
 protected:
  // The shells run ahead read SHELL from the environment; the tests after these keep theirs.
  void SetUp() override {
    if (const char* shell = std::getenv("SHELL")) saved_shell = shell;
  }
  void TearDown() override {
    if (saved_shell) {
      ::setenv("SHELL", saved_shell->c_str(), 1);
    } else {
      ::unsetenv("SHELL");
    }
  }
  std::optional<std::string> saved_shell;
  // A shell script standing in for the user's shell; it records its arguments.
  fs::path fake_shell(const std::string& body) {
    const fs::path shell = dir.path() / "fake-shell";
    // The script first writes its arguments, joined by spaces, into dir/args and then runs body;
    // owner_all on the next line makes it executable.
    write_file(shell, "#!/bin/sh\necho \"$@\" > '" + (dir.path() / "args").string() + "'\n" + body);
    fs::permissions(shell, fs::perms::owner_all);
    return shell;
  }
  // Gives login_shell_path an environment in which only SHELL can be set; std::nullopt stands for
  // SHELL being unset, and every other name is absent.
  host::EnvLookup shell_env(const std::optional<std::string>& shell) {
    return [shell](std::string_view name) -> std::optional<std::string> {
      if (name == "SHELL") return shell;
      return std::nullopt;
    };
  }

  TempDir dir;
  // A runtime path with spaces in it. login_shell_path must put the runtime's folder, runtime_dir,
  // first on the search path with the spaces intact.
  const fs::path runtime = "/opt/vemo/resources/Vemo Agent Server.app/Contents/MacOS/node";
  const std::string runtime_dir = "/opt/vemo/resources/Vemo Agent Server.app/Contents/MacOS";
};

// The fake shell prints two PATH lines, the last ending in a carriage return, among other
// variables. Only the last PATH line counts and its trailing \r is dropped, which gives
// runtime_dir + ":/usr/bin:/last/bin".
TEST_F(LoginShell, TheLastPathLineOfALoginShellFollowsTheRuntimesFolder) {
  const fs::path shell = fake_shell(
      "echo PATH=/first/bin\necho HOME=/x\nprintf 'PATH=/usr/bin:/last/bin\\r\\n'\necho "
      "NOTPATH=/z\n");
  EXPECT_EQ(login_shell_path(runtime, shell_env(shell.string())),
            runtime_dir + ":/usr/bin:/last/bin");
  // The shell is started as a login shell with -l -c and asked to run /usr/bin/env.
  EXPECT_EQ(read_file(dir.path() / "args"), "-l -c /usr/bin/env\n");
}

// A shell that exits nonzero loses even the PATH it printed, a silent one prints none, and a
// missing one cannot run. Each case gives runtime_dir followed by a lone separator, which is an
// empty entry after it.
TEST_F(LoginShell, AFailingMissingOrSilentShellLeavesOneEmptyEntry) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> shells = {
      {"fails", fake_shell("echo PATH=/ignored\nexit 3\n").string()},
      {"silent", fake_shell("exit 0\n").string()},
      {"missing", "/nonexistent/shell"},
  };
  for (const auto& [name, shell] : shells) {
    SCOPED_TRACE(name);
    EXPECT_EQ(login_shell_path(runtime, shell_env(shell)), runtime_dir + ":");
  }
}

TEST_F(LoginShell, WithoutShellSetBinShRunsAsALoginShell) {
  // A login /bin/sh reads ~/.profile, so a PATH set there proves which shell ran, and how.
  const char* old_home = std::getenv("HOME");
  // HOME points at dir only for the call, so /bin/sh -l reads the .profile written here; it is put
  // back afterwards.
  const std::string saved = old_home ? old_home : "";
  write_file(dir.path() / ".profile", "PATH=/from/the/profile\nexport PATH\n");
  ::setenv("HOME", dir.path().c_str(), 1);
  auto path = login_shell_path(runtime, shell_env(std::nullopt));
  ::setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(path, runtime_dir + ":/from/the/profile");
}

// The runtime folder /opt/a:b holds the separator, so joining it would split it into two entries;
// login_shell_path gives no path instead.
TEST_F(LoginShell, ARuntimeFolderHoldingTheSeparatorGivesNoPath) {
  EXPECT_EQ(login_shell_path("/opt/a:b/node", shell_env("/nonexistent")), std::nullopt);
}

TEST_F(LoginShell, ABackgroundChildOfTheProfileNeitherBlocksNorOutlivesTheRead) {
  // The child keeps the shell's output open for ten minutes.
  const fs::path stray = dir.path() / "stray.pid";
  // $! is the background sleep's pid. It is written to stray.pid before PATH is printed, so the
  // file is there once login_shell_path returns.
  const fs::path shell =
      fake_shell("sleep 600 &\necho $! > '" + stray.string() + "'\necho PATH=/from/the/profile\n");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(login_shell_path(runtime, shell_env(shell.string())),
            runtime_dir + ":/from/the/profile");
  // The background sleep lasts ten minutes, so a read that finishes in well under a minute shows
  // the call did not wait for the pipe to close.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "waited for the background child";
  const pid_t child = std::stoi(read_file(stray));
  // The leftover must also be ended, not merely left behind.
  EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(child); }, 5s))
      << "the profile's leftover is still running";
}

// The shell run ahead, from the program's start, while the main thread goes on changing the
// environment: it sees the environment of its start, whoever asks later gets its PATH, and one
// nobody asks for is stopped with its group when dropped.
TEST_F(LoginShell, AShellRunAheadSeesTheEnvironmentOfItsStartAndGivesItsPathLater) {
  const fs::path seen = dir.path() / "seen";
  // The script waits 0.2 s before writing VEMO_MARK, so it reads the variable after the main
  // thread has changed it. Seeing the first value shows the run kept the environment from its
  // start.
  const fs::path shell = fake_shell("sleep 0.2\necho \"$VEMO_MARK\" > '" + seen.string() +
                                    "'\necho PATH=/from/ahead\n");
  ::setenv("SHELL", shell.c_str(), 1);
  ::setenv("VEMO_MARK", "at the start", 1);
  auto run = LoginShellRun::start();
  ::setenv("VEMO_MARK", "changed later", 1);
  // start gives an empty result when the run cannot begin; here it must have begun.
  ASSERT_TRUE(run);
  // search_path gives the shell's PATH alone and can be asked more than once; join_search_path
  // puts runtime_dir in front of it.
  EXPECT_EQ(join_search_path(runtime, run->search_path()), runtime_dir + ":/from/ahead");
  EXPECT_EQ(run->search_path(), "/from/ahead");
  EXPECT_EQ(read_file(seen), "at the start\n");
  ::unsetenv("VEMO_MARK");
}

TEST_F(LoginShell, AShellRunAheadThatNobodyAsksForIsStoppedWithItsGroup) {
  const fs::path stray = dir.path() / "stray.pid";
  const fs::path shell =
      fake_shell("sleep 600 &\necho $! > '" + stray.string() + "'\nwait\necho PATH=/late\n");
  ::setenv("SHELL", shell.c_str(), 1);
  auto run = LoginShellRun::start();
  ASSERT_TRUE(run);
  // The child must exist before the drop, or its absence afterwards proves nothing.
  ASSERT_TRUE(test::wait_until([&] { return !read_file(stray).empty(); }, 10s));
  const auto dropped = std::chrono::steady_clock::now();
  // Dropping the run must return promptly and end the shell's whole group, background sleep
  // included.
  run.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - dropped, 60s) << "waited for the shell to end";
  const pid_t child = std::stoi(read_file(stray));
  EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(child); }, 5s))
      << "the shell's child outlived the run";
}

TEST_F(ServerLaunch, TheServerSeesItsEnvironmentFolderStreamsAndOwnProcessGroup) {
  ::setenv("VEMO_TEST_INHERITED", "kept", 1);
  ::setenv("PORT", "1", 1);  // overridden, not inherited
  auto app = app_with("ready.cjs");
  // The token and instance id must reach the server's environment unchanged.
  auto launched = launch_server(
      *app, {"token-for-this-test-0123456789abcdef", "instance-42", free_port(), nullptr});
  ASSERT_TRUE(launched) << launched.error().message;
  // The pid is read before the child is moved into the guard.
  const pid_t child_pid = launched->child.pid();
  DesktopServer guard(std::move(launched->child));

  const fs::path server = test::server_dir(resources.path());
  // ready.cjs writes seen.json with its environment, arguments, working folder, stdin and pid. The
  // file appears only once the runtime has started, hence the wait.
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(server / "seen.json"); }, 20s));
  const json seen = json::parse(read_file(server / "seen.json"));
  const json& env = seen["env"];
  EXPECT_EQ(env["HOSTNAME"], "127.0.0.1");
  // The PORT=1 set in this process is replaced by the launched port.
  EXPECT_EQ(env["PORT"], std::to_string(launched->port));
  EXPECT_EQ(env["NODE_ENV"], "production");
  EXPECT_EQ(env["NEXT_TELEMETRY_DISABLED"], "1");
  // The server is given the pid of this test process as its parent.
  EXPECT_EQ(env["VEMO_WEB_PARENT_PID"], std::to_string(::getpid()));
  EXPECT_EQ(env["VEMO_DESKTOP_API_TOKEN"], "token-for-this-test-0123456789abcdef");
  EXPECT_EQ(env["VEMO_DESKTOP_INSTANCE_ID"], "instance-42");
  const fs::path cache = home.path() / ".cache/app.vemo.agent/node-compile-cache";
  EXPECT_EQ(env["VEMO_DESKTOP_COMPILE_CACHE_DIR"], cache.string());
  EXPECT_FALSE(fs::exists(cache)) << "the shell only names the compile cache";
  const std::string runtime_dir =
      (resources.path() / "resources/Vemo Agent Server.app/Contents/MacOS").string();
  // PATH begins with the runtime's folder and a separator. The rest comes from the login shell,
  // here /bin/sh as set in SetUp.
  EXPECT_TRUE(env["PATH"].get<std::string>().starts_with(runtime_dir + ":")) << env["PATH"];
  EXPECT_EQ(env["VEMO_TEST_INHERITED"], "kept");

  // argv[0] is the runtime and argv[1] is the entry script.
  EXPECT_EQ(seen["argv"][1], (server / "desktop-server.cjs").string());
  EXPECT_EQ(seen["cwd"], server.string());
  EXPECT_EQ(seen["stdin"], "/dev/null");
  const pid_t pid = seen["pid"];
  EXPECT_EQ(pid, child_pid) << "no shell stands between the program and the runtime";
  EXPECT_EQ(test::process_group(pid), pid) << "the server leads its own process group";

  EXPECT_EQ(launched->log_path, log_dir() / "server.log");
  // stdout and stderr both go to server.log and arrive after the launch has returned, so the test
  // polls until both lines are there.
  ASSERT_TRUE(test::wait_until(
      [&] {
        const std::string log = read_file(launched->log_path);
        return log.find("fixture stdout line") != std::string::npos &&
               log.find("fixture stderr line") != std::string::npos;
      },
      20s))
      << read_file(launched->log_path);
}

TEST_F(ServerLaunch, EveryLaunchAppendsToTheSameServerLog) {
  // A log from an earlier launch must be kept, not truncated.
  write_file(log_dir() / "server.log", "output of an earlier launch\n");
  auto app = app_with("early-exit.cjs");
  auto launched = launch_server(*app, request());
  ASSERT_TRUE(launched) << launched.error().message;
  // Waiting for the fixture to exit makes sure all its output is in the log before it is read.
  ASSERT_TRUE(launched->child.wait());
  EXPECT_EQ(read_file(launched->log_path),
            "output of an earlier launch\nfixture: cannot start, giving up\n");
}

TEST_F(ServerLaunch, MissingFilesAreNamedAndNothingIsStarted) {
  {
    SCOPED_TRACE("entry script missing");
    // No entry script is laid out.
    auto app = app_with(std::nullopt);
    bool port_chosen = false;
    // The callback must never run: the file checks come before a port is chosen or the log is
    // opened.
    auto launched =
        launch_server(*app, {"t", "i", free_port(), [&](uint16_t) { port_chosen = true; }});
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().message,
              "Bundled Next.js server is missing: " +
                  (resources.path() / "resources/server/desktop-server.cjs").string());
    EXPECT_FALSE(fs::exists(log_dir() / "server.log")) << "the log is not opened";
    EXPECT_FALSE(port_chosen);
  }
  {
    SCOPED_TRACE("runtime missing");
    // An empty resource folder has no runtime. The message names where the runtime was expected
    // and how to supply one on Linux.
    TempDir empty;
    auto app = test::make_headless_app(home.path(), {}, {.env = {}, .resource_dir = empty.path()});
    auto launched = launch_server(*app, request());
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().message,
              "Node.js runtime is missing: " +
                  (empty.path() / "resources/Vemo Agent Server.app/Contents/MacOS/node").string() +
                  " (Linux: set VEMO_DESKTOP_NODE or install 'nodejs')");
  }
}

// Each failure names the file it is about, with the system's own text.
TEST_F(ServerLaunch, SystemFailuresCarryTheSystemsText) {
  {
    SCOPED_TRACE("log folder cannot be made");
    auto app = app_with("ready.cjs");
    // A plain file where the app's data folder should be makes creating logs fail with ENOTDIR.
    // The message gives the folder, the system's text and the error number.
    fs::remove_all(home.path() / ".local/share/app.vemo.agent");
    write_file(home.path() / ".local/share/app.vemo.agent", "a file where the folder should be");
    auto launched = launch_server(*app, request());
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().message, log_dir().string() + ": Not a directory (os error 20)");
  }
  // server.log is a FIFO, first without and then with a reader attached. launch_server must refuse
  // both as not a regular file instead of opening them.
  for (const bool with_reader : {false, true}) {
    // Opening a FIFO for writing used to wait for a reader for ever, holding up the whole start.
    SCOPED_TRACE(with_reader ? "server.log is a FIFO with a reader" : "server.log is a FIFO");
    auto app = app_with("ready.cjs");
    fs::remove_all(home.path() / ".local/share/app.vemo.agent");
    fs::create_directories(log_dir());
    const fs::path fifo = log_dir() / "server.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    base::UniqueFd reader;
    // The reader is opened non-blocking, because a blocking read-only open of a FIFO waits for a
    // writer.
    if (with_reader) reader.reset(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    auto launched = launch_server(*app, request());
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().message, fifo.string() + " is not a regular file");
    fs::remove(fifo);
  }
  {
    SCOPED_TRACE("runtime not executable");
    // Fresh folders, so that only the runtime's mode matters: the runtime exists, the entry script
    // is present but empty, and the runtime's mode lacks every execute bit.
    TempDir other_home, other_resources;
    const fs::path runtime_dir =
        other_resources.path() / "resources/Vemo Agent Server.app/Contents/MacOS";
    write_file(runtime_dir / "node", "not a program");
    fs::permissions(runtime_dir / "node", fs::perms::owner_read | fs::perms::owner_write);
    write_file(other_resources.path() / "resources/server/desktop-server.cjs", "");
    auto app = test::make_headless_app(other_home.path(), {},
                                       {.env = {}, .resource_dir = other_resources.path()});
    auto launched = launch_server(*app, request());
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().message,
              (runtime_dir / "node").string() + ": Permission denied (os error 13)");
  }
}

}  // namespace
}  // namespace vemo::supervisor

namespace vemo::supervisor {
namespace {

// A quit request is process-wide and cannot be taken back, so each case runs in a process of its
// own. The case passes when the start ends as a quit, long before whatever it waited for.
class QuitDuringStart : public ::testing::Test {
 protected:
  // The threadsafe style runs each death-test body in a process that re-executes the test binary,
  // so the quit request made there never reaches this process.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Three cases, one for each wait of the start: a login shell that never prints a PATH, a server
// that never listens, and a server that accepts but never answers.
TEST_F(QuitDuringStart, EndsEveryWaitAtOnceAndLeavesNothingRunning) {
  struct Case {
    std::string name;
    std::string fixture;
    std::string shell_body;  // the user's login shell
  };
  const std::vector<Case> cases = {
      {"login shell that never ends", "ready.cjs", "sleep 600\n"},
      {"server that never listens", "never-listens.cjs", "echo PATH=/usr/bin\n"},
      {"server that accepts and never answers", "silent.cjs", "echo PATH=/usr/bin\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home, resources, shell_dir;
    const fs::path shell = shell_dir.path() / "shell";
    write_file(shell, "#!/bin/sh\n" + c.shell_body);
    fs::permissions(shell, fs::perms::owner_all);
    test::lay_out_resources(resources.path(), c.fixture);
    const fs::path server_json = test::server_dir(resources.path()) / "server.json";
    // In the child, a quit is requested after 1.5 s while bring_up_server may wait 60 s. Exit
    // codes 1 to 5 each mark one unmet condition (not a quit, too slow, terminations unfinished,
    // server still alive, failure logged), so only a clean quit exits with 0.
    EXPECT_EXIT(
        {
          ::setenv("SHELL", shell.c_str(), 1);
          auto app = test::make_headless_app(home.path(), {},
                                             {.env = {}, .resource_dir = resources.path()});
          std::thread quit([] {
            std::this_thread::sleep_for(1500ms);
            // The request comes from another thread and must end whichever wait bring_up_server is
            // in at the time.
            base::request_quit();
          });
          const auto started = std::chrono::steady_clock::now();
          auto result = bring_up_server(*app, {"t", "i", test::free_loopback_port(), nullptr}, 60s);
          const auto took = std::chrono::steady_clock::now() - started;
          quit.join();
          if (result || !result.error().is_quit_request()) {
            std::fprintf(stderr, "not ended as a quit: %s\n",
                         result ? "started" : result.error().message.c_str());
            std::exit(1);
          }
          if (took > 30s) {
            std::fprintf(stderr, "took %lld s\n",
                         static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::seconds>(took).count()));
            std::exit(2);
          }
          if (!wait_for_terminations(10s)) std::exit(3);
          if (fs::exists(server_json)) {
            // server.json exists only if the server got far enough to run, and its pid must be
            // gone once the terminations have finished.
            const pid_t server = nlohmann::json::parse(read_file(server_json))["pid"];
            if (test::process_alive(server)) std::exit(4);
          }
          const std::string log =
              read_file(home.path() / ".local/share/app.vemo.agent/logs/desktop.log");
          if (log.find("server start failed") != std::string::npos) std::exit(5);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace vemo::supervisor
