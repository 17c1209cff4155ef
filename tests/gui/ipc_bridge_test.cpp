// The page bridge on a real WebKit webview: a fixture page served on 127.0.0.1 calls commands
// through window.vemoDesktop and reports to its server what came back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "app/launch_args.h"
#include "app/api_token.h"
#include "host/gtk/gtk_app.h"
#include "host/gtk/gtk_window.h"
#include "support/app_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The fixture server: serves the pages on two loopback ports and writes the page's report.
class FixtureServer {
 public:
  explicit FixtureServer(const fs::path& dir) : report_(dir / "report.json") {
    const fs::path out = dir / "server.out";
    const std::string script = std::string(VEMO_SOURCE_DIR) + "/tests/fixtures/ipc/server.js";
    std::vector<std::string> args = {"node", script, report_.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    wait_until(
        [&] {
          std::ifstream in(out);
          std::string word;
          return in >> word >> page_port_ >> frame_port_ && word == "PORTS";
        },
        10s);
  }
  ~FixtureServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int page_port() const { return page_port_; }
  int frame_port() const { return frame_port_; }
  const fs::path& report() const { return report_; }

 private:
  fs::path report_;
  pid_t pid_ = -1;
  int page_port_ = 0;
  int frame_port_ = 0;
};

// Runs the real GTK host with the program's command table on `url` until the page has reported
// (or 60 s pass) and returns the report. `prepare` may add to the window before the page runs.
json run_page(const FixtureServer& server, const std::string& url, const std::string& token,
              std::function<void(host::gtk::GtkWebviewWindow&)> prepare = {}) {
  host::Builder builder;
  builder.manage(std::make_shared<app::DesktopApiToken>(token));
  app::register_commands(builder);
  const fs::path report = server.report();
  builder.setup([&](host::App& app) -> Status {
    host::WindowOptions options;
    options.label = "main";
    options.url = url;
    auto window = app.create_window(std::move(options));
    if (!window) return fail(window.error());
    if (prepare) prepare(static_cast<host::gtk::GtkWebviewWindow&>(**window));
    auto started =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          auto& [a, file, since] = *static_cast<
              std::tuple<host::App*, fs::path, std::chrono::steady_clock::time_point>*>(data);
          if (fs::exists(file) || std::chrono::steady_clock::now() - since > 60s) {
            a->exit(0);
            return G_SOURCE_REMOVE;
          }
          return G_SOURCE_CONTINUE;
        },
        new std::tuple<host::App*, fs::path, std::chrono::steady_clock::time_point>(&app, report,
                                                                                    *started));
    return {};
  });
  auto config = config::make_app_config();
  auto app = host::gtk::GtkApp::create(std::move(builder), host::Context{std::move(*config)});
  if (!app) {
    ADD_FAILURE() << app.error();
    return nullptr;
  }
  (*app)->run();
  if (!fs::exists(report)) {
    ADD_FAILURE() << "the page never reported";
    return nullptr;
  }
  return json::parse(read_file(report));
}

TEST(IpcBridge, PageCallsCommandsAndOnlyTheTopFrameGetsTheBridge) {
  TempDir dir;
  setenv("HOME", dir.path().c_str(), 1);
  FixtureServer server(dir.path());
  ASSERT_NE(server.page_port(), 0) << "fixture server did not start";
  const std::string given = "a-token-from-the-environment-that-is-long-enough-0123456789";
  auto token = app::make_api_token(given);
  ASSERT_TRUE(token.has_value());
  const std::string url = "http://127.0.0.1:" + std::to_string(server.page_port()) +
                          "/ipc.html?frame=" + std::to_string(server.frame_port());
  const json r = run_page(server, url, *token);
  ASSERT_TRUE(r.is_object()) << r.dump();
  SCOPED_TRACE(r.dump(2));

  EXPECT_EQ(r["bridge"], "object");
  EXPECT_EQ(r["token1"], json({{"ok", given}}));
  EXPECT_EQ(r["token2"], json({{"ok", given}}));
  // Refusals and argument errors reach the page as plain strings.
  EXPECT_EQ(r["refused"],
            json({{"err", "Command show_main_window not allowed by ACL"}, {"type", "string"}}));
  EXPECT_EQ(r["missingKey"]["err"],
            "invalid args `path` for command `open_path`: command open_path missing required key "
            "path");
  EXPECT_EQ(
      r["wrongType"]["err"],
      "invalid args `path` for command `open_path`: invalid type: number 5, expected a string");
  EXPECT_EQ(r["notFound"]["err"], "Command plugin:tray|new not found");
  // Two task commands sent back to back both reply.
  EXPECT_EQ(r["tasks"], json::parse(R"([{"err":"An absolute path is required","type":"string"},
                                         {"err":"An absolute path is required","type":"string"}])"));
  EXPECT_EQ(r["emit"], json({{"ok", nullptr}}));
  EXPECT_EQ(r["event"], json({{"n", 1}}));
  // The frame from another port finds no bridge, and the handler WebKit lets it reach refuses it.
  const json& frame = r["frame"];
  EXPECT_EQ(frame["ownBridge"], "undefined");
  EXPECT_EQ(frame["parentBridge"], "blocked");
  ASSERT_EQ(frame["handlerReachable"], true);
  EXPECT_EQ(frame["direct"], json({{"err", "IPC message refused"}}));
  EXPECT_EQ(frame["directObject"], json({{"err", "IPC message refused"}}));
}

// Not a test: the speed of a round trip through the bridge beside a bare script-message echo.
// Run with scripts/with-display build/tests/gui_tests --gtest_also_run_disabled_tests
//   --gtest_filter=IpcBridge.DISABLED_RoundTripBenchmark
TEST(IpcBridge, DISABLED_RoundTripBenchmark) {
  TempDir dir;
  setenv("HOME", dir.path().c_str(), 1);
  FixtureServer server(dir.path());
  ASSERT_NE(server.page_port(), 0);
  const std::string url =
      "http://127.0.0.1:" + std::to_string(server.page_port()) + "/bench.html?rounds=5000";
  const json r = run_page(server, url, std::string(64, 'a'), [](host::gtk::GtkWebviewWindow& w) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(w.webview());
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "rawEcho",
                                                                           nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::rawEcho",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer) -> gboolean {
                       webkit_script_message_reply_return_value(reply, value);
                       return TRUE;
                     }),
                     nullptr);
  });
  ASSERT_TRUE(r.is_object());
  const double rounds = r["rounds"].get<double>();
  const double bridge_ms = r["bridgeMs"].get<double>() / rounds;
  const double raw_ms = r["rawMs"].get<double>() / rounds;
  std::printf("bridge round trip %.4f ms, raw echo %.4f ms, bridge rate / raw rate = %.3f\n",
              bridge_ms, raw_ms, raw_ms / bridge_ms);
}

}  // namespace
}  // namespace vemo::test
