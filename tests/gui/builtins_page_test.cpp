// The host's built-in services called by the real program's page under Xvfb with a window
// manager (openbox): what they answer on a real GTK window and webview, a real window-manager drag
// started from the page, and close following the program's close behaviour.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "base/glib_ptr.h"
#include "support/crafted_image.h"
#include "support/page_program.h"
#include "support/window_manager.h"

namespace vemo::test {
namespace {

using nlohmann::json;

// GLib allocates the encoded text and GCharPtr frees it once it has been copied into the returned
// string.
std::string base64(const std::string& bytes) {
  base::GCharPtr text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return text.get();
}

// One window manager and one running program are shared by every test in the suite, so each test
// leaves the window where the next SetUp expects it; CloseHidesUnlessClosingQuits ends the
// program, so a test run after it would find none.
class BuiltinsOnThePage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wm_ = new WindowManager();
    program_ = new PageProgram();
  }
  // The program is deleted before the window manager, in the reverse order of creation.
  static void TearDownTestSuite() {
    delete program_;
    delete wm_;
  }
  // A failed start in SetUpTestSuite shows up here, in every test, with the program's output.
  void SetUp() override {
    ASSERT_TRUE(wm_->running()) << wm_->what();
    ASSERT_TRUE(program_->started()) << program_->app().output();
    // The fixture page never reports that it painted: the fallback reveal shows the window.
    ASSERT_TRUE(wait_until([&] { return ok("plugin:window|is_visible") == true; }, 20s));
  }
  // Returns the raw reply, which holds either "ok" with the result or "err" with the message, so
  // tests that expect a refusal compare the whole object.
  json call(const std::string& command, const json& args = json::object()) {
    return program_->call(command, args);
  }
  // Unwraps the result; a refusal becomes the string "error: " followed by the reply, so an
  // EXPECT_EQ against the expected value fails and prints what came back.
  json ok(const std::string& command, const json& args = json::object()) {
    json reply = call(command, args);
    return reply.contains("ok") ? reply["ok"] : json("error: " + reply.dump());
  }
  static inline WindowManager* wm_ = nullptr;
  static inline PageProgram* program_ = nullptr;
};

TEST_F(BuiltinsOnThePage, AppPathWindowAndWebviewAnswers) {
  EXPECT_EQ(ok("plugin:app|name"), "Vemo Agent");
  EXPECT_EQ(ok("plugin:app|version"), "0.8.9");
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", "AppLog"}, {"path", "desktop.log"}}),
            program_->app().desktop_log().string());
  // Joining normalises the path: "/a//b" followed by "../c/" gives "/a/c/", keeping the trailing
  // slash.
  EXPECT_EQ(ok("plugin:path|join", {{"paths", {"/a//b", "../c/"}}}), "/a/c/");

  EXPECT_EQ(ok("plugin:window|get_all_windows"), json({"main"}));
  EXPECT_EQ(ok("plugin:window|scale_factor"), 1.0);
  EXPECT_EQ(ok("plugin:window|is_decorated"), true);
  const json inner = ok("plugin:window|inner_size");
  const json outer = ok("plugin:window|outer_size");
  ASSERT_TRUE(inner.is_object()) << inner;
  // openbox's frame lies around the content.
  EXPECT_GT(outer["height"].get<int>(), inner["height"].get<int>());
  const json inner_at = ok("plugin:window|inner_position");
  const json outer_at = ok("plugin:window|outer_position");
  EXPECT_GT(inner_at["y"].get<int>(), outer_at["y"].get<int>());
  const json monitors = ok("plugin:window|available_monitors");
  ASSERT_EQ(monitors.size(), 1u) << monitors;
  EXPECT_EQ(monitors[0]["size"], json({{"width", 1920}, {"height", 1080}}));
  EXPECT_EQ(ok("plugin:window|current_monitor"), monitors[0]);
  // Five pixels left of the only monitor lies on no monitor, which gives null.
  EXPECT_EQ(ok("plugin:window|monitor_from_point", {{"x", -5}, {"y", 0}}), nullptr);
  EXPECT_TRUE(ok("plugin:window|theme") == "light" || ok("plugin:window|theme") == "dark");

  EXPECT_EQ(ok("plugin:webview|get_all_webviews"),
            json({{{"label", "main"}, {"windowLabel", "main"}}}));
  // The webview fills the content area below the menu bar.
  const json webview_at = ok("plugin:webview|webview_position");
  const json webview_size = ok("plugin:webview|webview_size");
  EXPECT_EQ(webview_at["x"], 0);
  EXPECT_GT(webview_at["y"].get<int>(), 0);
  EXPECT_EQ(webview_size["width"], inner["width"]);
  // The webview's top offset is the menu bar's height, so that offset plus the webview's height
  // equals the inner height.
  EXPECT_EQ(webview_size["height"].get<int>() + webview_at["y"].get<int>(), inner["height"]);
  EXPECT_EQ(call("plugin:webview|internal_toggle_devtools"),
            json({{"err", "the web inspector is only available in development builds"}}));
  // What the tables do not grant stays refused.
  EXPECT_EQ(call("plugin:window|set_size", {{"width", 10}, {"height", 10}}),
            json({{"err", "Command plugin:window|set_size not allowed by ACL"}}));
}

TEST_F(BuiltinsOnThePage, ImagesDecodedAndFreed) {
  // The decoded image is kept by the program; what comes back is a resource id that later calls
  // name.
  const json rid = ok("plugin:image|from_bytes", {{"bytes", base64(png_2x1())}});
  ASSERT_TRUE(rid.is_number()) << rid;
  EXPECT_EQ(ok("plugin:image|size", {{"rid", rid}}), json({{"width", 2}, {"height", 1}}));
  // Two by one pixels at four bytes each gives the 8 bytes expected.
  EXPECT_EQ(ok("plugin:image|rgba", {{"rid", rid}}),
            base64(std::string("\xFF\x00\x00\xFF\x00\x00\xFF\x80", 8)));
  // After close the id is forgotten, so the same size query is now refused with that id in the
  // message.
  EXPECT_EQ(ok("plugin:resources|close", {{"rid", rid}}), nullptr);
  EXPECT_EQ(call("plugin:image|size", {{"rid", rid}}),
            json({{"err", "unknown resource id " + rid.dump()}}));
  EXPECT_EQ(call("plugin:image|from_bytes", {{"bytes", base64("not an image")}}),
            json({{"err", "unsupported image format: PNG, JPEG, ICO or SVG expected"}}));

  // An SVG is drawn by the installed decoder program, beside the program's resources.
  const json svg =
      ok("plugin:image|from_bytes",
         {{"bytes", base64(R"(<svg xmlns="http://www.w3.org/2000/svg" width="3" )"
                           R"(height="2"><rect width="3" height="2" fill="#00f"/></svg>)")}});
  ASSERT_TRUE(svg.is_number()) << svg;
  std::string blue;
  // Three by two pixels gives 6 pixels, each repeating the rect's fill at four bytes.
  for (int i = 0; i < 6; ++i) blue += std::string("\x00\x00\xFF\xFF", 4);
  EXPECT_EQ(ok("plugin:image|rgba", {{"rid", svg}}), base64(blue));
}

TEST_F(BuiltinsOnThePage, MaximizeMinimizeAndADragStartedByThePage) {
  // Maximizing is asynchronous, so each toggle is followed by a wait for the state it should
  // reach.
  EXPECT_EQ(ok("plugin:window|toggle_maximize"), nullptr);
  EXPECT_TRUE(wait_until([&] { return ok("plugin:window|is_maximized") == true; }, 10s));
  EXPECT_EQ(ok("plugin:window|toggle_maximize"), nullptr);
  EXPECT_TRUE(wait_until([&] { return ok("plugin:window|is_maximized") == false; }, 10s));

  // Pressed without a button held, a drag would follow the pointer until the next click.
  EXPECT_EQ(call("plugin:window|start_dragging"),
            json({{"err", "dragging needs the primary mouse button held down"}}));
  // A custom title bar: the page starts the drag from its mousedown handler.
  program_->page_runs(
      "document.addEventListener('mousedown', function () {"
      "  invoke('plugin:window|start_dragging').then("
      "    function () { report({event: 'drag', ok: true}); },"
      "    function (e) { report({event: 'drag', err: String(e)}); });"
      "}, {once: true}); report({event: 'drag-ready'});");
  // The listener must be in place before xdotool presses the button, or the press would start no
  // drag.
  ASSERT_TRUE(program_->wait_report("drag-ready"));
  const json before = ok("plugin:window|outer_position");
  const json inner_at = ok("plugin:window|inner_position");
  // 200 pixels inside the content area, so the press lands on the page rather than on the frame or
  // the menu bar.
  const int x = inner_at["x"].get<int>() + 200;
  const int y = inner_at["y"].get<int>() + 200;
  // Only mousedown: the button stays held, which is the condition start_dragging checks.
  command_output("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
                 " mousedown 1");
  const auto drag = program_->wait_report("drag");
  ASSERT_TRUE(drag);
  EXPECT_EQ((*drag)["ok"], true) << *drag;
  // The pointer moves by 60,30 and then to 120,70 from the press point, so the frame is expected
  // to move by 120,70 from where it stood before.
  command_output("xdotool sleep 0.3 mousemove " + std::to_string(x + 60) + " " +
                 std::to_string(y + 30) + " sleep 0.3 mousemove " + std::to_string(x + 120) + " " +
                 std::to_string(y + 70) + " sleep 0.3 mouseup 1");
  const json expected = {{"x", before["x"].get<int>() + 120}, {"y", before["y"].get<int>() + 70}};
  EXPECT_TRUE(wait_until([&] { return ok("plugin:window|outer_position") == expected; }, 10s))
      << ok("plugin:window|outer_position") << " expected " << expected;

  // A minimized window reports itself as not visible; show_main_window_cmd restores it so the next
  // SetUp finds it visible.
  EXPECT_EQ(ok("plugin:window|minimize"), nullptr);
  EXPECT_TRUE(wait_until([&] { return ok("plugin:window|is_minimized") == true; }, 10s));
  EXPECT_EQ(ok("plugin:window|is_visible"), false);
  EXPECT_EQ(ok("show_main_window_cmd"), nullptr);
}

TEST_F(BuiltinsOnThePage, CloseHidesUnlessClosingQuits) {
  EXPECT_EQ(ok("plugin:window|close"), nullptr);
  EXPECT_TRUE(wait_until([&] { return ok("plugin:window|is_visible") == false; }, 10s));
  // An empty result after 500 ms means the program is still running with its window hidden.
  EXPECT_FALSE(program_->app().wait_exit(500ms));
  EXPECT_EQ(ok("show_main_window_cmd"), nullptr);
  ASSERT_TRUE(wait_until([&] { return ok("plugin:window|is_visible") == true; }, 20s));

  EXPECT_EQ(ok("set_close_quits", {{"quit", true}}), nullptr);
  // Sent without waiting for a reply, because the program exits while handling it.
  program_->call_async("plugin:window|close");
  const auto status = program_->app().wait_exit(20s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

}  // namespace
}  // namespace vemo::test
