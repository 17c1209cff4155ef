// Remembered window geometry on the real program under a window manager: the window moved and
// resized by the window manager reopens there; saved maximized, it reopens maximized and comes
// back to where it was before; left full screen, it is saved so and reopens at its own size; a
// login launch keeps it hidden, state or not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/app_process.h"
#include "support/page_control.h"
#include "support/server_fixture.h"
#include "support/temp_dir.h"
#include "support/window_manager.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kTitle = "Window Fixture";

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string visible_window() {
  return trimmed(command_output(std::string("xdotool search --onlyvisible --name '^") + kTitle +
                                "$' 2>/dev/null | head -n 1"));
}

// The client area's size and the maximized state, as the X server and the window manager see them.
struct OnScreen {
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool fullscreen = false;
};

OnScreen on_screen(const std::string& id) {
  OnScreen seen;
  const std::string geometry = command_output("xdotool getwindowgeometry --shell " + id);
  auto field = [&](const std::string& name) {
    const size_t at = geometry.find("\n" + name + "=");
    return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + name.size() + 2));
  };
  seen.width = field("WIDTH");
  seen.height = field("HEIGHT");
  const std::string state = command_output("xprop -id " + id + " _NET_WM_STATE");
  seen.maximized = state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
  seen.fullscreen = state.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
  return seen;
}

class WindowStateGui : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home);
    fs::create_directories(control);
    write_file(control / "initial.js", "invoke('app_ready',{reason:'fixture'});");
  }

  AppOptions options(std::vector<std::string> args = {}) {
    AppOptions o;
    o.args = std::move(args);
    o.executable = executable;
    o.env["VEMO_TEST_CONTROL"] = control.string();
    return o;
  }

  // Starts the program and waits until its window is on screen; returns the window's id.
  std::string launch(std::unique_ptr<AppProcess>& app) {
    app = std::make_unique<AppProcess>(home, options());
    if (!app->wait_for_log("window shown after")) return "";
    std::string id;
    wait_until([&] { return !(id = visible_window()).empty(); }, 10s);
    return id;
  }

  // Waits until the page's width fits: the page is resized only after the program's window has
  // taken the configure events before it, so the program has then seen the geometry it saves.
  bool program_sees_width(const std::function<bool(int)>& fits) {
    size_t asked = 0;
    for (const auto& r : page.reports()) asked += r.value("event", "") == "width" ? 1 : 0;
    return wait_until(
        [&] {
          page.page_runs("report({event: 'width', value: innerWidth});");
          auto seen = page.wait_report("width", ++asked, 5s);
          return seen && fits(seen->value("value", 0));
        },
        10s);
  }

  // Ends the program as the desktop would and reads the entry it left for "main".
  json quit_and_read(std::unique_ptr<AppProcess>& app) {
    app->signal(SIGTERM);
    auto status = app->wait_exit(20s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << app->output();
    app.reset();
    auto document = json::parse(read_file(state_file), nullptr, false);
    return document.is_object() && document.contains("main") ? document["main"] : json();
  }

  WindowManager wm;
  TempDir root;
  fs::path home = root.path() / "home";
  fs::path control = root.path() / "control";
  PageControl page{control};
  fs::path executable = make_bundle_copy(root.path() / "bundle", "window-pages.cjs");
  fs::path state_file = home / ".local/share/app.vemo.agent/.window-state.json";
};

TEST_F(WindowStateGui, GeometryAndMaximizedStateSurviveARelaunch) {
  ASSERT_TRUE(wm.running()) << wm.what();
  std::unique_ptr<AppProcess> app;

  // First launch, no file: the window manager places the window; the user moves and resizes it.
  std::string id = launch(app);
  ASSERT_FALSE(id.empty()) << app->log_text() << app->output();
  command_output("timeout 10 xdotool windowmove --sync " + id + " 210 160");
  command_output("timeout 10 xdotool windowsize --sync " + id + " 1000 700");
  ASSERT_TRUE(wait_until([&] { return on_screen(id).width == 1000; }, 5s));
  ASSERT_TRUE(program_sees_width([](int width) { return width == 1000; }));
  json saved = quit_and_read(app);
  ASSERT_TRUE(saved.is_object()) << read_file(state_file);
  EXPECT_EQ(saved["width"], 1000);
  EXPECT_EQ(saved["height"], 700);
  EXPECT_EQ(saved["x"], 210);
  EXPECT_EQ(saved["y"], 160);
  EXPECT_EQ(saved["maximized"], false);

  // Second launch: the same place and size; then the user maximizes it.
  id = launch(app);
  ASSERT_FALSE(id.empty()) << app->log_text();
  OnScreen seen = on_screen(id);
  EXPECT_EQ(seen.width, 1000);
  EXPECT_EQ(seen.height, 700);
  EXPECT_FALSE(seen.maximized);
  command_output("wmctrl -i -r " + id + " -b add,maximized_vert,maximized_horz");
  ASSERT_TRUE(wait_until([&] { return on_screen(id).maximized; }, 5s));
  ASSERT_TRUE(wait_until([&] { return on_screen(id).width > 1000; }, 5s));
  ASSERT_TRUE(program_sees_width([](int width) { return width > 1000; }));
  saved = quit_and_read(app);
  ASSERT_TRUE(saved.is_object()) << read_file(state_file);
  EXPECT_EQ(saved["maximized"], true);
  // Where it was before: the place and size to come back to.
  EXPECT_EQ(saved["prev_x"], 210);
  EXPECT_EQ(saved["prev_y"], 160);
  EXPECT_EQ(saved["width"], 1000);
  EXPECT_EQ(saved["height"], 700);

  // Third launch: maximized at once; unmaximized, it is back where it was.
  id = launch(app);
  ASSERT_FALSE(id.empty()) << app->log_text();
  EXPECT_TRUE(wait_until([&] { return on_screen(id).maximized; }, 5s));
  command_output("wmctrl -i -r " + id + " -b remove,maximized_vert,maximized_horz");
  EXPECT_TRUE(wait_until(
      [&] {
        const OnScreen now = on_screen(id);
        return !now.maximized && now.width == 1000 && now.height == 700;
      },
      5s));
  EXPECT_TRUE(program_sees_width([](int width) { return width == 1000; }));
  saved = quit_and_read(app);
  EXPECT_EQ(saved["maximized"], false);
  EXPECT_EQ(saved["x"], 210);
  EXPECT_EQ(saved["y"], 160);
  EXPECT_EQ(saved["fullscreen"], false);
  EXPECT_EQ(saved["decorated"], true);

  // Fourth launch: left full screen, it is saved so, with the place and size it had before.
  id = launch(app);
  ASSERT_FALSE(id.empty()) << app->log_text();
  command_output("wmctrl -i -r " + id + " -b add,fullscreen");
  ASSERT_TRUE(wait_until([&] { return on_screen(id).fullscreen; }, 5s));
  ASSERT_TRUE(program_sees_width([](int width) { return width > 1000; }));
  saved = quit_and_read(app);
  EXPECT_EQ(saved["fullscreen"], true) << saved.dump();
  EXPECT_EQ(saved["maximized"], false);
  EXPECT_EQ(saved["width"], 1000);
  EXPECT_EQ(saved["height"], 700);
  EXPECT_EQ(saved["x"], 210);
  EXPECT_EQ(saved["y"], 160);

  // Fifth launch: full screen is recorded, not restored; the window is back at its own size.
  id = launch(app);
  ASSERT_FALSE(id.empty()) << app->log_text();
  seen = on_screen(id);
  EXPECT_FALSE(seen.fullscreen);
  EXPECT_EQ(seen.width, 1000);
  EXPECT_EQ(seen.height, 700);
  (void)quit_and_read(app);
}

TEST_F(WindowStateGui, ALoginLaunchStaysHiddenAndLeavesTheEntryAsItWas) {
  ASSERT_TRUE(wm.running()) << wm.what();
  const std::string entry =
      R"({"main":{"width":900,"height":650,"x":210,"y":160,"prev_x":40,"prev_y":50,)"
      R"("maximized":true,"visible":true,"decorated":true,"fullscreen":false}})";
  write_file(state_file, entry);
  write_file(control / "initial.js",
             "invoke('app_ready',{reason:'login'}).then(function(){report({event:'ready'});});");
  AppProcess app(home, options({"--autostart"}));
  ASSERT_TRUE(app.wait_for_log("page load finished")) << app.log_text() << app.output();
  std::this_thread::sleep_for(2500ms);  // past the page-load fallback
  EXPECT_TRUE(visible_window().empty()) << "a restored window showed itself";
  app.signal(SIGTERM);
  ASSERT_TRUE(app.wait_exit(20s));
  EXPECT_EQ(json::parse(read_file(state_file)), json::parse(entry));
}

}  // namespace
}  // namespace vemo::test
