// The page's Notification interface on a real WebKit webview: a fixture page on 127.0.0.1 uses
// window.Notification and the service's commands, a stand-in notification server on a private
// session bus answers (or nothing does), and the page reports to its server what it saw.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "config/context.h"
#include "host/gtk/gtk_app.h"
#include "services/notification.h"
#include "support/app_process.h"
#include "support/child_process.h"
#include "support/notification_server.h"
#include "support/temp_dir.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Serves tests/fixtures/notification and writes the page's report.
class PageServer {
 public:
  explicit PageServer(const fs::path& dir)
      : report_(dir / "report.json"),
        node_({"node", std::string(VEMO_SOURCE_DIR) + "/tests/fixtures/notification/server.js",
               report_.string()},
              dir / "server.out") {
    std::istringstream announced(first_line(dir / "server.out"));
    std::string word;
    announced >> word >> port_;
  }
  std::string url(const std::string& page) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + page;
  }
  const fs::path& report() const { return report_; }

 private:
  fs::path report_;
  ChildProcess node_;
  int port_ = 0;
};

// Runs the GTK host with the notification service on `url` until the page reports (at most 60 s).
json run_page(const PageServer& server, const std::string& url) {
  host::Builder builder;
  if (!services::register_notification(builder)) return nullptr;
  const fs::path& report = server.report();
  builder.setup([&](host::App& app) -> Status {
    host::WindowOptions options;
    options.label = "main";
    options.url = url;
    if (auto window = app.create_window(std::move(options)); !window) return fail(window.error());
    struct Watch {
      host::App* app;
      fs::path file;
      std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) -> gboolean {
          auto* watch = static_cast<Watch*>(data);
          if (fs::exists(watch->file) || std::chrono::steady_clock::now() - watch->since > 60s) {
            watch->app->exit(0);
            return G_SOURCE_REMOVE;
          }
          return G_SOURCE_CONTINUE;
        },
        new Watch{&app, report}, [](gpointer data) { delete static_cast<Watch*>(data); });
    return {};
  });
  auto app = host::gtk::GtkApp::create(std::move(builder), *config::make_context());
  if (!app) {
    ADD_FAILURE() << app.error();
    return nullptr;
  }
  (*app)->run();
  app->reset();
  if (!fs::exists(report)) {
    ADD_FAILURE() << "the page never reported";
    return nullptr;
  }
  return json::parse(read_file(report));
}

TEST(NotificationPage, PermissionClicksAndClosesThroughTheStandardInterface) {
  PrivateSessionBus bus;
  TempDir dir;
  setenv("HOME", dir.path().c_str(), 1);
  PageServer pages(dir.path());
  FakeNotificationServer server(bus.address());
  const json r = run_page(pages, pages.url("with-server.html"));
  ASSERT_TRUE(r.is_object());
  SCOPED_TRACE(r.dump(2));

  EXPECT_EQ(r["isNotificationClass"], true);
  // Starts from is_permission_granted; read-only for the page; set by requestPermission.
  EXPECT_EQ(r["permissionAtStart"], "granted");
  EXPECT_EQ(r["assign"], "TypeError");
  EXPECT_EQ(r["redefine"], "TypeError");
  EXPECT_EQ(r["permissionAfterAssign"], "granted");
  EXPECT_EQ(r["requested"], "granted");
  EXPECT_EQ(r["permissionAfterRequest"], "granted");

  // The click on the notification reached the page's listeners, then the server's close.
  EXPECT_EQ(r["clicked"], true);
  EXPECT_EQ(r["webEvents"],
            json::parse(R"(["show","onshow","click","onclick","close","onclose"])"));
  EXPECT_EQ(
      r["fields"],
      json::parse(R"(["click default","from the page","build","https://example.com/i.png"])"));
  EXPECT_EQ(r["closedByPage"], true);
  EXPECT_EQ(r["closeEvents"], json::parse(R"(["show","onshow","close","onclose"])"));
  EXPECT_EQ(r["closeFields"], json::parse(R"(["",""])"));
  ASSERT_EQ(r["rawAction"].size(), 1u);
  EXPECT_EQ(r["rawAction"][0]["actionId"], "reply");

  ASSERT_EQ(server.notified().size(), 3u);
  const auto& web = server.notified()[0];
  EXPECT_EQ(web.summary, "click default");
  EXPECT_EQ(web.body, "from the page");
  // An address is no theme icon: left out, so the application's own shows.
  EXPECT_EQ(web.icon, "app.vemo.agent");
  EXPECT_EQ(web.actions, (std::vector<std::string>{"default", "Open"}));
  const auto& closed = server.notified()[1];
  EXPECT_EQ(closed.summary, "to close");
  // The page's polluted Object.prototype did not reach the call.
  EXPECT_EQ(closed.icon, "app.vemo.agent");
  EXPECT_EQ(server.close_calls(), std::vector<uint32_t>{closed.id});
  const auto& raw = server.notified()[2];
  EXPECT_EQ(raw.body, "raw");
  EXPECT_EQ(raw.actions, (std::vector<std::string>{"default", "Open", "reply", "Reply"}));
}

TEST(NotificationPage, WithoutAServerThePageGetsDefaultAndAnErrorAtOnce) {
  PrivateSessionBus bus;
  TempDir dir;
  setenv("HOME", dir.path().c_str(), 1);
  PageServer pages(dir.path());
  const json r = run_page(pages, pages.url("without-server.html"));
  ASSERT_TRUE(r.is_object());
  SCOPED_TRACE(r.dump(2));
  EXPECT_EQ(r["granted"], json({{"ok", nullptr}}));
  EXPECT_EQ(r["permissionAtStart"], "default");
  EXPECT_EQ(r["requested"], "default");
  EXPECT_EQ(r["permissionAfterRequest"], "default");
  EXPECT_EQ(r["error"], "error");
  EXPECT_EQ(r["notify"], json({{"err",
                                "No notification server is running on the session bus "
                                "(org.freedesktop.Notifications)"}}));
}

}  // namespace
}  // namespace vemo::test
