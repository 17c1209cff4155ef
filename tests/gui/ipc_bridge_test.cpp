// The page bridge on a real WebKit webview: a fixture page served on 127.0.0.1 calls commands
// through window.vemoDesktop and reports to its server what came back.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/api_token.h"
#include "app/command_table.h"
#include "app/launch_args.h"
#include "config/app_config.h"
#include "config/context.h"
#include "config/permissions.h"
#include "host/bridge_script.h"
#include "host/channel.h"
#include "host/command_def.h"
#include "host/gtk/gtk_app.h"
#include "host/gtk/gtk_window.h"
#include "shell/desktop_open.h"
#include "shell/window.h"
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
  std::function<void(host::WindowOptions&)> window;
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
    if (extras.window) extras.window(options);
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
  EXPECT_EQ(r["eventDuringHandler"], "undefined");
  EXPECT_EQ(r["forgedLink"], "unanswered");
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
    // Nothing answered on any route the frame tried, and no document.domain opened the page's
    // objects to it.
    EXPECT_EQ(report["parentBridge"], "blocked");
    for (const json& attempt : report["attempts"]) {
      const std::string route = attempt["route"].get<std::string>();
      EXPECT_EQ(attempt["value"].get<std::string>().find(given), std::string::npos) << attempt;
      EXPECT_TRUE(route == "domain" || route == "gift") << attempt;
    }
  }
  EXPECT_EQ(r["openedTop"], json({{"ok", nullptr}}));
  ASSERT_TRUE(
      wait_until([&] { return opener.opened().find("top.example") != std::string::npos; }, 10s))
      << opener.opened();
  EXPECT_EQ(opener.opened().find("frame.example"), std::string::npos) << opener.opened();
}

// The main window's policies as the program sets them, with the fixture's address as main URL.
void program_policies(host::WindowOptions& options) {
  const auto main_url = *url::parse(options.url);
  const shell::UrlOpener opener = [](const std::string& target) {
    if (auto parsed = url::parse(target)) shell::desktop_open::open_url_macos(*parsed);
  };
  options.on_navigation = [main_url, opener](const std::string& target) {
    return shell::navigation_allowed(main_url, target, opener);
  };
  options.on_new_window = opener;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Asks the running program over D-Bus, again and again, for its actions (answered on its main
// loop) and keeps the slowest answer, from the first answer on plus `settle`.
class BusProbe {
 public:
  explicit BusProbe(std::chrono::milliseconds settle)
      : thread_([this, settle] {
          base::GObjectPtr<GDBusConnection> bus(
              g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
          if (!bus) return;
          const std::string name(config::kBundleIdentifier);
          std::optional<std::chrono::steady_clock::time_point> answered_since;
          while (!stop_) {
            const auto asked = std::chrono::steady_clock::now();
            GVariant* reply = g_dbus_connection_call_sync(
                bus.get(), name.c_str(), "/app/vemo/agent", "org.gtk.Actions", "List", nullptr,
                nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
            const auto took = std::chrono::steady_clock::now() - asked;
            if (reply) {
              g_variant_unref(reply);
              if (!answered_since) answered_since = asked;
              if (asked - *answered_since > settle) slowest_ = std::max(slowest_.load(), took);
            }
            std::this_thread::sleep_for(20ms);
          }
        }) {}
  ~BusProbe() { stop(); }
  // The slowest answer, once the probe has stopped.
  std::chrono::steady_clock::duration stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return slowest_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::chrono::steady_clock::duration> slowest_{};
  std::thread thread_;
};

// Frames of every kind share the page with the bridge: each leaves it working, none of another
// origin reaches the page's objects, frames navigate inside themselves, and no script dialog
// blocks anything. The page's own navigations and window requests keep the program's policy.
TEST(IpcBridge, FramesOfEveryKindLeaveTheBridgeWorkingAndStayInside) {
  TempDir dir;
  setenv("HOME", dir.path().c_str(), 1);
  RecordingOpener opener(dir.path());
  FixtureServer server(dir.path());
  ASSERT_NE(server.page_port(), 0) << "fixture server did not start";
  const std::string token(64, 'f');
  HostExtras extras;
  auto loads = std::make_shared<std::vector<std::string>>();
  extras.window = [loads](host::WindowOptions& options) {
    program_policies(options);
    options.on_page_load = [loads](host::PageLoadEvent event, const std::string&) {
      loads->emplace_back(event == host::PageLoadEvent::Started ? "started" : "finished");
    };
  };
  // The longest the main loop went without running once the page works (the webview's start
  // comes first).
  auto longest_stall = std::make_shared<std::chrono::steady_clock::duration>();
  BusProbe probe(3s);
  const json r = run_page(
      server,
      "http://127.0.0.1:" + std::to_string(server.page_port()) +
          "/frames.html?frame=" + std::to_string(server.frame_port()),
      token,
      [longest_stall](host::gtk::GtkWebviewWindow&) {
        using Tick = std::pair<std::shared_ptr<std::chrono::steady_clock::duration>,
                               std::chrono::steady_clock::time_point>;
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 5,
            [](gpointer data) -> gboolean {
              auto& [longest, last] = *static_cast<Tick*>(data);
              const auto now = std::chrono::steady_clock::now();
              if (now < last) return G_SOURCE_CONTINUE;
              *longest = std::max(*longest, now - last);
              last = now;
              return G_SOURCE_CONTINUE;
            },
            new Tick(longest_stall, std::chrono::steady_clock::now() + 3s),
            [](gpointer data) { delete static_cast<Tick*>(data); });
      },
      extras);
  ASSERT_TRUE(r.is_object()) << r.dump();
  SCOPED_TRACE(r.dump(2));

  struct Row {
    const char* name;
    json frame;  // what the frame reported; null: it reports nothing
  };
  const json other = {{"origin", "http://127.0.0.1:" + std::to_string(server.frame_port())}};
  const auto arrived = [&](const char* via) {
    json frame = other;
    frame.update({{"done", true}, {"mode", "arrived"}, {"via", via}});
    return frame;
  };
  const json same_origin = {{"done", true},
                            {"mode", "plain"},
                            {"reach", "string"},
                            {"origin", "http://127.0.0.1:" + std::to_string(server.page_port())}};
  json plain = other, domain = other, dialogs = other, popups = other;
  plain.update({{"done", true}, {"mode", "plain"}, {"reach", "SecurityError"}});
  domain.update({{"done", true},
                 {"mode", "domain"},
                 {"planted", "SecurityError"},
                 {"bridge", "SecurityError"}});
  dialogs.update(
      {{"done", true}, {"mode", "dialogs"}, {"confirmed", false}, {"prompted", nullptr}});
  popups.update({{"done", true}, {"mode", "popups"}, {"opened", 20}});
  const std::vector<Row> rows = {
      {"about:blank", nullptr},
      {"srcdoc", nullptr},
      {"same origin", same_origin},
      {"same origin, loading", nullptr},
      {"sandboxed", nullptr},
      {"other origin", plain},
      {"other origin, document.domain", domain},
      {"other origin, own navigation", arrived("self")},
      {"other origin, link", arrived("link")},
      {"other origin, form", arrived("form")},
      {"other origin, redirect", arrived("redirect")},
      {"srcdoc, dialogs", {{"done", true}, {"confirmed", false}, {"prompted", nullptr}}},
      {"other origin, dialogs", dialogs},
      {"other origin, popups", popups},
  };
  ASSERT_EQ(r["rows"].size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    json got = r["rows"][i];
    SCOPED_TRACE(got.dump());
    EXPECT_EQ(got["name"], rows[i].name);
    EXPECT_EQ(got["token"], json({{"ok", token}}));
    EXPECT_EQ(got["leaked"], nullptr);
    if (got["frame"].is_object()) got["frame"].erase("ms");  // a dialog's time, checked below
    EXPECT_EQ(got["frame"], rows[i].frame);
  }
  // Dialogs answered at once: no box waited for anyone.
  for (const size_t i : {size_t{11}, size_t{12}}) {
    EXPECT_LT(r["rows"][i]["frame"].value("ms", 1e9), 2000.0) << r["rows"][i];
  }
  EXPECT_EQ(r["topDomain"], "set");
  EXPECT_EQ(r["topConfirm"], false);
  EXPECT_LT(r["topDialogMs"].get<double>(), 2000.0);
  EXPECT_EQ(r["huge"], json({{"err", std::string(host::bridge::kMessageTooLarge)}}));
  EXPECT_EQ(r["afterHuge"], json({{"ok", token}}));
  EXPECT_EQ(r["large"], json({{"err", "theme must be \"light\" or \"dark\""}}));
  EXPECT_EQ(r["stayed"], "http://127.0.0.1:" + std::to_string(server.page_port()) +
                             "/frames.html?frame=" + std::to_string(server.frame_port()));
  EXPECT_EQ(r["afterNavigations"], json({{"ok", token}}));
  // Neither the refused 100 MiB call nor the 40 MiB one held up the main loop: the first never
  // left the page, the second came in parts and was read on a worker. (The bound is generous:
  // a loaded test machine stalls now and then on its own.)
  EXPECT_LT(*longest_stall, 500ms);
  const auto slowest_answer = probe.stop();
  EXPECT_GT(slowest_answer, 0ms) << "the program never answered on D-Bus";
  EXPECT_LT(slowest_answer, 500ms);
  std::printf("slowest main-loop gap %lld ms, slowest D-Bus answer %lld ms\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(*longest_stall).count()),
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(slowest_answer).count()));

  // Loads the page heard of: its own, and the one to its server's redirect (that request left);
  // the refused navigation loaded nothing. Frames' loads are not the page's.
  EXPECT_EQ(*loads, (std::vector<std::string>{"started", "finished", "started", "finished"}));

  // The opener: the page's own window request and both of its navigations; nothing of a frame.
  const std::string main_navigation = "mode=main-navigation", main_redirect = "mode=main-redirect";
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string opened = opener.opened();
        return opened.find("top-open.example") != std::string::npos &&
               opened.find(main_navigation) != std::string::npos &&
               opened.find(main_redirect) != std::string::npos;
      },
      10s))
      << opener.opened();
  const std::string opened = opener.opened();
  EXPECT_EQ(count(opened, "\n"), 3u) << opened;
  EXPECT_EQ(count(opened, "top-open.example"), 1u) << opened;
  EXPECT_EQ(opened.find("frame-popup"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("mode=arrived"), std::string::npos) << opened;
  // No request left for a refused navigation of the page.
  const std::string requests = read_file(server.report().string() + ".requests");
  EXPECT_EQ(requests.find(main_navigation), std::string::npos) << requests;
  EXPECT_EQ(requests.find(main_redirect), std::string::npos) << requests;
  EXPECT_NE(requests.find("page /redirect?to="), std::string::npos) << requests;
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

// The fixture's echo command, answered through the same table dispatch as the program's own.
const host::CommandDef kEchoCommands[] = {
    {"echo",
     {{"payload"}},
     host::RunsOn::Main,
     [](const host::CommandCall& c) -> host::CommandResult { return c.value("payload"); }},
};

bool allow_fixture_echo(std::string_view command, const config::Caller& caller) {
  return command == "plugin:fixture|echo" || config::command_allowed(command, caller);
}

// Not a test: the speed of the bridge beside a bare script-message echo, one awaited round trip
// at a time and with payloads, several calls in flight. Prints ratios, asserts no timing.
// Run with scripts/with-display build/tests/gui_tests --gtest_also_run_disabled_tests
//   --gtest_filter=IpcBridge.DISABLED_RoundTripBenchmark
TEST(IpcBridge, DISABLED_RoundTripBenchmark) {
  TempDir dir;
  setenv("HOME", dir.path().c_str(), 1);
  FixtureServer server(dir.path());
  ASSERT_NE(server.page_port(), 0);
  const std::string url =
      "http://127.0.0.1:" + std::to_string(server.page_port()) + "/bench.html?rounds=10000";
  HostExtras extras;
  extras.command_allowed = allow_fixture_echo;
  extras.builder = [](host::Builder& builder) {
    builder.service("fixture", host::service_from_table(kEchoCommands));
  };
  const json r = run_page(
      server, url, std::string(64, 'a'),
      [](host::gtk::GtkWebviewWindow& w) {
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
      },
      extras);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["wrong"], 0) << "echoes that did not bring their payload back";
  const double bridge_ms = r["roundTrip"]["bridgeMs"].get<double>();
  const double raw_ms = r["roundTrip"]["rawMs"].get<double>();
  std::printf("bridge round trip %.4f ms, raw echo %.4f ms, bridge rate / raw rate = %.3f\n",
              bridge_ms, raw_ms, raw_ms / bridge_ms);
  for (const char* payload : {"1 KiB", "1 MiB"}) {
    const json& row = r[payload];
    const double bridge_rate = 1000 / row["bridgeMs"].get<double>();
    const double raw_rate = 1000 / row["rawMs"].get<double>();
    std::printf(
        "throughput, %s payload, %d in flight: bridge %.0f calls/s, raw echo %.0f calls/s, "
        "bridge rate / raw rate = %.3f\n",
        payload, row["inFlight"].get<int>(), bridge_rate, raw_rate, bridge_rate / raw_rate);
  }
}

}  // namespace
}  // namespace vemo::test
