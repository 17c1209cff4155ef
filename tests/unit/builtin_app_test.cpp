// The "app" service on the headless backend: what the program is, and its life events reaching
// the pages that registered for them.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/builtins/app_listeners.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::host::builtins {
namespace {

using nlohmann::json;
// The origin the pages claim to call from, in every call in this file.
constexpr std::string_view kPage = "http://127.0.0.1:4000/";

// Sends one app-service command as page `window` and turns the reply into {"ok": value} or {"err":
// message}, the shape each expectation below compares with.
json call(headless::HeadlessApp& app, const std::string& command, json args = json::object(),
          const std::string& window = "main") {
  auto reply =
      app.page_invoke(window, std::string(kPage), "plugin:app|" + command, std::move(args));
  return test::reply_json(reply);
}

// True once any script the headless window evaluated mentions `event`; a substring search, so the
// exact wording of the script does not matter.
bool page_got(headless::HeadlessApp& app, const std::string& window, std::string_view event) {
  const auto& scripts = app.headless_window(window)->evaluated_scripts();
  return std::ranges::any_of(scripts, [&](const std::string& s) {
    return s.find(std::string(event)) != std::string::npos;
  });
}

TEST(AppService, WhatTheProgramIs) {
  test::TempDir home;
  auto app = test::make_headless_app(home.path());
  EXPECT_EQ(call(*app, "name"), (json{{"ok", "Vemo Agent"}}));
  EXPECT_EQ(call(*app, "version"), (json{{"ok", "0.8.9"}}));
  EXPECT_EQ(call(*app, "identifier"), (json{{"ok", "app.vemo.agent"}}));
  EXPECT_EQ(call(*app, "host_version"), (json{{"ok", "0.8.9"}}));
  EXPECT_EQ(call(*app, "bundle_type"), (json{{"ok", nullptr}}));
  EXPECT_EQ(call(*app, "supports_multiple_windows"), (json{{"ok", true}}));
  // Setting APPIMAGE in the app's environment is enough to turn bundle_type from null into
  // "appimage".
  auto appimage = test::make_headless_app(home.path(), {}, {.env = {{"APPIMAGE", "/x.AppImage"}}});
  EXPECT_EQ(call(*appimage, "bundle_type"), (json{{"ok", "appimage"}}));
}

TEST(AppService, LifeEventsReachRegisteredWindowsOnly) {
  test::TempDir home;
  auto app = test::make_headless_app(home.path());
  ASSERT_TRUE(app->create_window(test::window_named("main")));
  ASSERT_TRUE(app->create_window(test::window_named("other")));
  // Both pages listen to the events; only "main" registers for them.
  for (const char* window : {"main", "other"}) {
    for (const char* event : {"app-reopen", "app-exit-requested"}) {
      auto listen = app->page_invoke(window, std::string(kPage), "plugin:event|listen",
                                     {{"event", event}, {"handler", 1}},
                                     /*timeout_ms=*/1000);
      // "other" may not call anything: the tables grant the main window only.
      EXPECT_EQ(listen.ok, std::string(window) == "main");
    }
  }
  // The id that remove_listener takes back comes in the reply's "ok".
  const json reopen_id = call(*app, "register_listener", {{"event", "reopen"}});
  ASSERT_TRUE(reopen_id.contains("ok"));
  EXPECT_TRUE(call(*app, "register_listener", {{"event", "exit-requested"}}).contains("ok"));
  EXPECT_EQ(call(*app, "register_listener", {{"event", "other"}}),
            (json{{"err",
                   "invalid args `event` for command `register_listener`: expected "
                   "\"reopen\" or \"exit-requested\""}}));

  app->user_reopen();
  EXPECT_TRUE(app->iterate_until([&] { return page_got(*app, "main", "app-reopen"); }));
  // "other" listened to the event but never registered, so nothing reaches it.
  EXPECT_FALSE(page_got(*app, "other", "app-reopen"));

  EXPECT_EQ(call(*app, "remove_listener", {{"id", reopen_id["ok"]}}), (json{{"ok", nullptr}}));
  // Scripts are counted rather than searched for, because main already holds the earlier
  // app-reopen script.
  const size_t before = app->headless_window("main")->evaluated_scripts().size();
  app->user_reopen();
  // The predicate never holds, so this only runs the loop up to its bound of 50, giving a stray
  // event time to arrive.
  app->iterate_until([] { return false; }, 50);
  EXPECT_EQ(app->headless_window("main")->evaluated_scripts().size(), before);

  // Asking to exit reaches the registered main page as app-exit-requested.
  app->exit(0);
  app->iterate_until([] { return false; }, 50);
  EXPECT_TRUE(page_got(*app, "main", "app-exit-requested"));
}

TEST(AppService, ListenersAreBoundedAndEndWithTheirWindow) {
  AppListeners listeners;
  // Fills main up to kMaxAppListeners (256, by the error text); forget_window then frees every one
  // of them, so a new add succeeds.
  for (size_t i = 0; i < kMaxAppListeners; ++i) ASSERT_TRUE(listeners.add("main", "reopen"));
  auto refused = listeners.add("main", "reopen");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "too many app listeners (at most 256)");
  listeners.forget_window("main");
  auto id = listeners.add("main", "reopen");
  ASSERT_TRUE(id);
  listeners.remove("other", *id);  // another window's id removes nothing
  EXPECT_EQ(listeners.windows_for("reopen"), std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace vemo::host::builtins
