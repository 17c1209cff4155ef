// The "window", "webview" and "event" built-ins through the bridge on the headless backend:
// targets by label, the JSON forms, the granted actions and the refusals.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::host {
namespace {

using headless::HeadlessApp;
using nlohmann::json;
// Origin passed with every page call that the fixture makes.
constexpr std::string_view kPage = "http://127.0.0.1:4000/";

// Each test gets a fresh headless app under its own temporary home, with two windows. "main" is
// titled "Vemo Agent". "second" is created with an empty title and a false last flag, and the
// queries below show it as neither visible nor focused.
class Builtins : public ::testing::Test {
 protected:
  // The app is built from builder_, which is moved away here. A test that needs its own handlers
  // must reassign builder_ before it calls SetUp a second time.
  void SetUp() override {
    // allow_everything lets every command pass the permission check, so these tests reach the
    // built-ins themselves and never the refusals of the access tables.
    app_ = test::make_headless_app(home_.path(), std::move(builder_),
                                   {.command_allowed = test::allow_everything});
    ASSERT_TRUE(app_->create_window(test::window_named("main", "Vemo Agent")));
    ASSERT_TRUE(app_->create_window(test::window_named("second", "", false)));
  }
  // Sends one command from kPage in the given window, "main" by default. It turns the bridge's
  // reply into the {"ok": value} or {"err": message} form that every expectation compares against.
  json call(const std::string& command, json args = json::object(),
            const std::string& window = "main") {
    auto reply = app_->page_invoke(window, std::string(kPage), command, std::move(args));
    return test::reply_json(reply);
  }
  // Dereferences without a check, so it is valid only while a window labelled "main" exists.
  headless::HeadlessWindow& main() { return *app_->headless_window("main"); }
  // Members are destroyed in reverse order: app_ goes first, then builder_, then home_, so the app
  // never outlives the folder it was given.
  test::TempDir home_;
  Builder builder_;
  std::unique_ptr<HeadlessApp> app_;
};

// With no "label" argument a query answers for the calling window. A string label answers for that
// window, and a null label acts as if it were absent.
TEST_F(Builtins, WindowQueriesAnswerForTheCallerOrTheLabel) {
  // With this factor, inner_size below reports 1600x1200 for "main", while the unscaled "second"
  // webview later reports 800x600.
  main().set_scale_factor(2);
  ASSERT_TRUE(main().set_position({10, 20}));
  ASSERT_TRUE(main().set_focus());
  EXPECT_EQ(call("plugin:window|get_all_windows"), (json{{"ok", {"main", "second"}}}));
  EXPECT_EQ(call("plugin:window|outer_position"), (json{{"ok", {{"x", 10}, {"y", 20}}}}));
  EXPECT_EQ(call("plugin:window|inner_size"), (json{{"ok", {{"width", 1600}, {"height", 1200}}}}));
  EXPECT_EQ(call("plugin:window|scale_factor"), (json{{"ok", 2.0}}));
  EXPECT_EQ(call("plugin:window|title"), (json{{"ok", "Vemo Agent"}}));
  EXPECT_EQ(call("plugin:window|theme"), (json{{"ok", "light"}}));
  EXPECT_EQ(call("plugin:window|is_focused"), (json{{"ok", true}}));
  EXPECT_EQ(call("plugin:window|is_visible"), (json{{"ok", true}}));
  EXPECT_EQ(call("plugin:window|is_visible", {{"label", "second"}}), (json{{"ok", false}}));
  EXPECT_EQ(call("plugin:window|is_focused", {{"label", "second"}}), (json{{"ok", false}}));
  EXPECT_EQ(call("plugin:window|is_resizable", {{"label", nullptr}}), (json{{"ok", true}}));
  EXPECT_EQ(call("plugin:window|is_fullscreen"), (json{{"ok", false}}));
  // An unknown label is an error that names it. A label of the wrong JSON type fails the argument
  // check with a message naming the argument, the command and the type.
  EXPECT_EQ(call("plugin:window|title", {{"label", "gone"}}),
            (json{{"err", "window not found: gone"}}));
  EXPECT_EQ(call("plugin:window|title", {{"label", 3}}),
            (json{{"err",
                   "invalid args `label` for command `title`: invalid type: number 3, expected "
                   "a string"}}));
  // The command is known but is refused on this backend with an error instead of a value.
  EXPECT_EQ(call("plugin:window|scene_identifier"),
            (json{{"err", "not supported on this platform"}}));

  // The headless backend's one monitor is 1920x1080 at the origin, and its work area is 40 pixels
  // shorter.
  const json monitor = {
      {"name", "headless-1"},
      {"position", {{"x", 0}, {"y", 0}}},
      {"size", {{"width", 1920}, {"height", 1080}}},
      {"scaleFactor", 1.0},
      {"workArea",
       {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1040}}}}}};
  EXPECT_EQ(call("plugin:window|available_monitors"), (json{{"ok", {monitor}}}));
  EXPECT_EQ(call("plugin:window|primary_monitor"), (json{{"ok", monitor}}));
  EXPECT_EQ(call("plugin:window|current_monitor"), (json{{"ok", monitor}}));
  // The right edge is exclusive: x = 1919.5 lies inside 0..1920 and finds the monitor. x = 1920 is
  // the first point past it and answers null, which is not an error.
  EXPECT_EQ(call("plugin:window|monitor_from_point", {{"x", 1919.5}, {"y", 0}}),
            (json{{"ok", monitor}}));
  EXPECT_EQ(call("plugin:window|monitor_from_point", {{"x", 1920}, {"y", 0}}),
            (json{{"ok", nullptr}}));
  // The cursor position is set on the app, not on a window, and it is read back through a window
  // command.
  app_->set_cursor_position({5, 6});
  EXPECT_EQ(call("plugin:window|cursor_position"), (json{{"ok", {{"x", 5}, {"y", 6}}}}));
}

// toggle_maximize flips the state on every call. internal_toggle_maximize, the title bar's
// version, also checks the window's resizable trait.
TEST_F(Builtins, WindowActions) {
  EXPECT_EQ(call("plugin:window|toggle_maximize"), (json{{"ok", nullptr}}));
  EXPECT_TRUE(*main().is_maximized());
  EXPECT_EQ(call("plugin:window|toggle_maximize"), (json{{"ok", nullptr}}));
  EXPECT_FALSE(*main().is_maximized());
  // The title bar's double click leaves a window of fixed size alone.
  main().set_traits({.resizable = false});
  EXPECT_EQ(call("plugin:window|internal_toggle_maximize"), (json{{"ok", nullptr}}));
  EXPECT_FALSE(*main().is_maximized());

  // start_dragging refuses until press_pointer(true) reports the primary button down. On success
  // the window's history ends with "drag".
  EXPECT_EQ(call("plugin:window|start_dragging"),
            (json{{"err", "dragging needs the primary mouse button held down"}}));
  main().press_pointer(true);
  EXPECT_EQ(call("plugin:window|start_dragging"), (json{{"ok", nullptr}}));
  EXPECT_EQ(main().history().back(), "drag");

  // Minimizing shows both in the headless window's state and in the is_minimized query.
  EXPECT_EQ(call("plugin:window|minimize"), (json{{"ok", nullptr}}));
  EXPECT_TRUE(main().minimized());
  EXPECT_EQ(call("plugin:window|is_minimized"), (json{{"ok", true}}));
}

// The window-event handler has to be in the builder before the windows exist. So the fixture's app
// is dropped, builder_ is replaced and SetUp runs again.
TEST_F(Builtins, CloseGoesThroughTheCloseRequest) {
  // Destroys the app built in the first SetUp before builder_ is reassigned and used again.
  app_.reset();
  std::vector<std::string> requests;
  builder_ = Builder();
  // Records the label of every close request. Only setting prevent_close keeps a window; otherwise
  // the close goes ahead.
  builder_.on_window_event([&](Window& w, WindowEvent& e) {
    if (e.kind != WindowEvent::Kind::CloseRequested) return;
    requests.push_back(w.label());
    // As the program does for its main window: hide instead of closing.
    if (w.label() == "main") {
      e.prevent_close = true;
      (void)w.hide();
    }
  });
  SetUp();
  // close answers ok in both cases. "main" still exists but is hidden, "second" is gone, and both
  // requests passed through the handler in call order.
  EXPECT_EQ(call("plugin:window|close"), (json{{"ok", nullptr}}));
  EXPECT_TRUE(app_->window("main"));
  EXPECT_FALSE(*main().is_visible());
  EXPECT_EQ(call("plugin:window|close", {{"label", "second"}}), (json{{"ok", nullptr}}));
  EXPECT_FALSE(app_->window("second"));
  EXPECT_EQ(requests, (std::vector<std::string>{"main", "second"}));
}

// Each window holds one webview with the same label as the window.
TEST_F(Builtins, Webviews) {
  EXPECT_EQ(call("plugin:webview|get_all_webviews"),
            (json{{"ok",
                   {{{"label", "main"}, {"windowLabel", "main"}},
                    {{"label", "second"}, {"windowLabel", "second"}}}}}));
  EXPECT_EQ(call("plugin:webview|webview_position"), (json{{"ok", {{"x", 0}, {"y", 0}}}}));
  EXPECT_EQ(call("plugin:webview|webview_size", {{"label", "second"}}),
            (json{{"ok", {{"width", 800}, {"height", 600}}}}));
  // An unknown webview label is an error naming it, like the window commands.
  EXPECT_EQ(call("plugin:webview|webview_size", {{"label", "nope"}}),
            (json{{"err", "webview not found: nope"}}));
  // The reply depends on the build type. Release builds (NDEBUG) refuse and leave devtools closed,
  // and debug builds answer ok.
  const json devtools = call("plugin:webview|internal_toggle_devtools");
#ifdef NDEBUG
  EXPECT_EQ(devtools, (json{{"err", "the web inspector is only available in development builds"}}));
  EXPECT_FALSE(main().devtools_open());
#else
  EXPECT_EQ(devtools, (json{{"ok", nullptr}}));
#endif
}

// Both windows listen for "ping" with handler id 1. Each case emits once from "main", and the
// expected counts are running totals because evaluated scripts accumulate.
TEST_F(Builtins, EmitToTargets) {
  for (const char* window : {"main", "second"}) {
    ASSERT_EQ(call("plugin:event|listen", {{"event", "ping"}, {"handler", 1}}, window),
              (json{{"ok", 1}}));
  }
  // Counts the scripts evaluated in a window that mention "ping"; each delivered event adds one.
  auto delivered = [&](const std::string& window) {
    auto& scripts = app_->headless_window(window)->evaluated_scripts();
    const auto n = std::ranges::count_if(
        scripts, [](const std::string& s) { return s.find("ping") != std::string::npos; });
    return n;
  };
  struct Case {
    json target;
    long main;
    long second;
  };
  // Traced: the bare string "second" reaches only "second" (0,1). Window "main" reaches main
  // (1,1). WebviewWindow "second" gives (1,2). A label alone, "main", gives (2,2). Any and App
  // reach both. An empty string or an unknown label reaches nobody but still answers ok.
  const Case cases[] = {
      {"second", 0, 1},
      {{{"kind", "Window"}, {"label", "main"}}, 1, 1},
      {{{"kind", "WebviewWindow"}, {"label", "second"}}, 1, 2},
      {{{"label", "main"}}, 2, 2},
      {{{"kind", "Any"}}, 3, 3},
      {{{"kind", "App"}}, 4, 4},
      {"", 4, 4},
      {"nobody", 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.dump());
    EXPECT_EQ(call("plugin:event|emit_to", {{"event", "ping"}, {"target", c.target}}),
              (json{{"ok", nullptr}}));
    EXPECT_EQ(delivered("main"), c.main);
    EXPECT_EQ(delivered("second"), c.second);
  }
  // A number, a Window kind without a label, an unknown kind and null are each refused with an
  // error rather than delivered anywhere.
  for (const json& bad : {json(3), json{{"kind", "Window"}}, json{{"kind", "Everyone"}}, json()}) {
    const json reply = call("plugin:event|emit_to", {{"event", "ping"}, {"target", bad}});
    EXPECT_TRUE(reply.contains("err")) << bad.dump();
  }
}

}  // namespace
}  // namespace vemo::host
