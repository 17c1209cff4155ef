// The page bridge on a real WebKit webview: a fixture page served on 127.0.0.1 calls commands
// through window.vemoDesktop and reports to its server what came back.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/api_token.h"
#include "app/command_table.h"
#include "app/launch_args.h"
#include "config/context.h"
#include "config/permissions.h"
#include "host/bridge_script.h"
#include "host/channel.h"
#include "host/gtk/gtk_app.h"
#include "host/gtk/gtk_window.h"
#include "support/app_process.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The fixture server: serves the pages on two loopback ports and writes the page's report.
class FixtureServer {
 public:
  explicit FixtureServer(const fs::path& dir)
      : report_(dir / "report.json"),
        node_({"node", std::string(VEMO_SOURCE_DIR) + "/tests/fixtures/ipc/server.js",
               report_.string()},
              dir / "server.out") {
    std::istringstream announced(first_line(dir / "server.out"));
    std::string word;
    announced >> word >> page_port_ >> frame_port_;
  }
  int page_port() const { return page_port_; }
  int frame_port() const { return frame_port_; }
  const fs::path& report() const { return report_; }

 private:
  fs::path report_;
  ChildProcess node_;
  int page_port_ = 0;
  int frame_port_ = 0;
};

// What a test adds to the host before it runs: services, and a permission check of its own.
struct HostExtras {
  std::function<void(host::Builder&)> builder;
  bool (*command_allowed)(std::string_view, const config::Caller&) = config::command_allowed;
};

// Runs the real GTK host with the program's command table on `url` until the page has reported
// (or 60 s pass) and returns the report. `prepare` may add to the window before the page runs.
json run_page(const FixtureServer& server, const std::string& url, const std::string& token,
              std::function<void(host::gtk::GtkWebviewWindow&)> prepare = {},
              const HostExtras& extras = {}) {
  host::Builder builder;
  builder.manage(std::make_shared<app::DesktopApiToken>(token));
  app::register_commands(builder);
  if (extras.builder) extras.builder(builder);
  const fs::path& report = server.report();
  builder.setup([&](host::App& app) -> Status {
    host::WindowOptions options;
    options.label = "main";
    options.url = url;
    auto window = app.create_window(std::move(options));
    if (!window) return fail(window.error());
    if (prepare) prepare(static_cast<host::gtk::GtkWebviewWindow&>(**window));
    auto started =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    using Watch = std::tuple<host::App*, fs::path, std::chrono::steady_clock::time_point>;
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) -> gboolean {
          auto& [a, file, since] = *static_cast<Watch*>(data);
          if (fs::exists(file) || std::chrono::steady_clock::now() - since > 60s) {
            a->exit(0);
            return G_SOURCE_REMOVE;
          }
          return G_SOURCE_CONTINUE;
        },
        new Watch(&app, report, *started), [](gpointer data) { delete static_cast<Watch*>(data); });
    return {};
  });
  auto context = *config::make_context();
  context.command_allowed = extras.command_allowed;
  auto app = host::gtk::GtkApp::create(std::move(builder), std::move(context));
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

// A stand-in for xdg-open on PATH that records what it was asked to open, for the life of a test.
class RecordingOpener {
 public:
  explicit RecordingOpener(const fs::path& dir) : bin_(dir / "bin"), record_(dir / "opened.txt") {
    fs::create_directories(bin_);
    write_file(bin_ / "xdg-open",
               "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record_.string() + "'\n");
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "/usr/bin:/bin";
    setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
  }
  ~RecordingOpener() { setenv("PATH", old_path_.c_str(), 1); }
  std::string opened() const { return fs::exists(record_) ? read_file(record_) : ""; }

 private:
  fs::path bin_;
  fs::path record_;
  std::string old_path_;
};

// The page's two malformed open_path calls ("missingKey", "wrongType") get the argument errors.
void expect_open_path_argument_errors(const json& r) {
  EXPECT_EQ(r["missingKey"]["err"],
            "invalid args `path` for command `open_path`: command open_path missing required key "
            "path");
  EXPECT_EQ(
      r["wrongType"]["err"],
      "invalid args `path` for command `open_path`: invalid type: number 5, expected a string");
}

TEST(IpcBridge, PageCallsCommandsAndFramesOfOtherOriginsGetNothing) {
  TempDir dir;
  setenv("HOME", dir.path().c_str(), 1);
  RecordingOpener opener(dir.path());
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
  expect_open_path_argument_errors(r);
  EXPECT_EQ(r["notFound"]["err"], "Command plugin:updater|check not found");
  // Two task commands sent back to back both reply.
  EXPECT_EQ(r["tasks"], json::parse(R"([{"err":"An absolute path is required","type":"string"},
                                         {"err":"An absolute path is required","type":"string"}])"));
  EXPECT_EQ(r["emit"], json({{"ok", nullptr}}));
  EXPECT_EQ(r["event"], json({{"n", 1}}));
  // Lone surrogates reach the command, which judges the text it got.
  EXPECT_EQ(r["loneSurrogate"]["err"], "theme must be \"light\" or \"dark\"");
  EXPECT_EQ(r["loneSurrogatePath"]["err"], "Path does not exist: /\xEF\xBF\xBD/\xEF\xBF\xBDx");
  // Arguments nested beyond the reader's bound refuse the call, and say why.
  EXPECT_EQ(r["tooDeep"]["err"], "IPC message refused: nested deeper than 256 levels");

  // The message handler exists in no world a page can run in.
  EXPECT_EQ(r["topHandler"], false);
  ASSERT_EQ(r["frames"].size(), 2u);
  for (const json& frame : r["frames"]) {
    SCOPED_TRACE(frame["src"].get<std::string>());
    const json& report = frame["report"];
    ASSERT_TRUE(report.is_object()) << report;
    EXPECT_EQ(report["ownBridge"], "undefined");
    EXPECT_EQ(report["handlerReachable"], false);
    // Nothing answered on any route the frame tried; where both sides set document.domain the
    // frame reaches the page's objects, and every call it makes through them is refused.
    for (const json& attempt : report["attempts"]) {
      const std::string route = attempt["route"].get<std::string>();
      const std::string value = attempt["value"].get<std::string>();
      EXPECT_EQ(value.find(given), std::string::npos) << attempt;
      if (route.starts_with("parent bridge")) {
        EXPECT_EQ(value, "refused: " + std::string(host::bridge::kSharedWithAnotherOrigin));
      } else {
        EXPECT_TRUE(route == "domain" || route == "gift") << attempt;
      }
    }
  }
  EXPECT_EQ(r["openedTop"], json({{"ok", nullptr}}));
  ASSERT_TRUE(
      wait_until([&] { return opener.opened().find("top.example") != std::string::npos; }, 10s))
      << opener.opened();
  EXPECT_EQ(opener.opened().find("frame.example"), std::string::npos) << opener.opened();
}

// The page replaces JSON, Promise, Reflect.apply, Function.prototype.call/apply/bind, the DOM
// methods and the MessageEvent getters, and taps getters and setters of likely names on
// Object.prototype and Array.prototype: the bridge touches none of them, and its calls still work.
TEST(IpcBridge, APollutedPageLearnsNothingAndItsCallsStillWork) {
  TempDir dir;
  setenv("HOME", dir.path().c_str(), 1);
  FixtureServer server(dir.path());
  ASSERT_NE(server.page_port(), 0) << "fixture server did not start";
  const std::string token(64, 'b');
  const json r = run_page(
      server, "http://127.0.0.1:" + std::to_string(server.page_port()) + "/probe.html", token);
  ASSERT_TRUE(r.is_object()) << r.dump();
  SCOPED_TRACE(r.dump(2));
  EXPECT_EQ(r["tapsRecord"], true);
  EXPECT_EQ(r["seen"], json::array());
  EXPECT_EQ(r["token"], json({{"ok", token}}));
  expect_open_path_argument_errors(r);
  EXPECT_EQ(r["emit"], json({{"ok", nullptr}}));
  EXPECT_EQ(r["heard"], 7);
  EXPECT_EQ(r["unlisten"], "function");
}

// A command streams messages to the page over a channel from a worker thread; small ones travel
// inside a script, large ones by the bridge's fetch command. The page gets all, in order, intact.
bool allow_fixture_stream(std::string_view command, const config::Caller& caller) {
  return command == "plugin:fixture|stream" || config::command_allowed(command, caller);
}

TEST(IpcBridge, AChannelDeliversEveryMessageInOrder) {
  TempDir dir;
  setenv("HOME", dir.path().c_str(), 1);
  FixtureServer server(dir.path());
  ASSERT_NE(server.page_port(), 0) << "fixture server did not start";
  // Sizes in characters of each message's text; 20000 and 50000 are past the inline limit.
  const std::vector<size_t> sizes = {1, 20000, 3, 50000, 50000, 10, 0, 7000, 20000, 2};
  HostExtras extras;
  extras.command_allowed = allow_fixture_stream;
  extras.builder = [&](host::Builder& builder) {
    builder.service("fixture", [&sizes](host::App& app, std::string_view command,
                                        const host::Invocation& call,
                                        const host::Responder& responder) {
      if (command != "stream") return false;
      auto channel =
          host::Channel::from_arg(app, call.webview_label, call.args.value("onEvent", json()));
      if (!channel) return responder.reject(channel.error()), true;
      app.spawn_blocking([channel = *channel, responder, &sizes] {
        for (size_t i = 0; i < sizes.size(); ++i) {
          channel.send(json{{"n", i}, {"text", std::string(sizes[i], static_cast<char>('a' + i))}});
        }
        responder.resolve("sent");
      });
      return true;
    });
  };
  const json r = run_page(server,
                          "http://127.0.0.1:" + std::to_string(server.page_port()) +
                              "/channel.html?count=" + std::to_string(sizes.size()),
                          std::string(64, 'c'), {}, extras);
  ASSERT_TRUE(r.is_object()) << r.dump();
  EXPECT_EQ(r["reply"], "sent") << r.value("error", json()).dump();
  ASSERT_EQ(r["got"].size(), sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r["got"][i]["n"], i);
    EXPECT_EQ(r["got"][i]["text"], std::string(sizes[i], static_cast<char>('a' + i)));
  }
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
