// The real program on a Wayland compositor that has an input seat (weston's X11 backend: the
// compositor's output is a window of the test's X display, and the X pointer and keyboard are its
// seat): what the page reads where Wayland keeps window and pointer places to the compositor, as
// the page API's documents describe it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/child_process.h"
#include "support/page_program.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// weston --backend=x11-backend.so on a socket of its own, its output at the X display's corner.
class NestedCompositor {
 public:
  static constexpr int kWidth = 1900;
  static constexpr int kHeight = 1060;

  NestedCompositor() {
    ::chmod(runtime_.path().c_str(), 0700);
    weston_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"env", "XDG_RUNTIME_DIR=" + runtime_.path().string(), "weston",
                                 "--backend=x11-backend.so", "--no-config", "--socket=" + socket_,
                                 "--idle-time=0", "--width=" + std::to_string(kWidth),
                                 "--height=" + std::to_string(kHeight)},
        runtime_.path() / "weston.out", runtime_.path() / "weston.log", SIGTERM);
    ready_ = wait_until([&] { return fs::exists(runtime_.path() / socket_); }, 10s);
  }
  bool ready() const { return ready_; }
  std::string log() const { return read_file(runtime_.path() / "weston.log"); }
  AppOptions program_options() const {
    return {.env = {{"GDK_BACKEND", "wayland"},
                    {"WAYLAND_DISPLAY", socket_},
                    {"XDG_RUNTIME_DIR", runtime_.path().string()}}};
  }

 private:
  TempDir runtime_{"vemo-weston"};
  std::string socket_ = "wayland-vemo-seat";
  std::unique_ptr<ChildProcess> weston_;
  bool ready_ = false;
};

// Moves the X pointer, the compositor's seat, in two steps: the compositor tells a window the
// pointer entered it on motion. The compositor's own window is raised first: a window another
// program left on the X display would otherwise take the pointer.
void pointer_to(int x, int y) {
  command_output("xdotool search --name '^Weston Compositor' windowraise 2>/dev/null");
  command_output("xdotool mousemove " + std::to_string(x - 1) + " " + std::to_string(y) +
                 " sleep 0.3 mousemove " + std::to_string(x) + " " + std::to_string(y) +
                 " sleep 0.3");
}

TEST(WaylandDisplay, PositionsReadZeroThePointerIsPlacedInTheWindowPopupsUseTheSeat) {
  NestedCompositor compositor;
  ASSERT_TRUE(compositor.ready()) << "weston did not start:\n" << compositor.log();
  PageProgram program(compositor.program_options());
  ASSERT_TRUE(program.started()) << program.app().output() << compositor.log();

  const json origin = {{"ok", {{"x", 0}, {"y", 0}}}};
  EXPECT_EQ(program.call("plugin:window|outer_position"), origin);
  EXPECT_EQ(program.call("plugin:window|inner_position"), origin);
  const json monitor = program.call("plugin:window|current_monitor");
  EXPECT_EQ(monitor["ok"]["size"],
            json({{"width", NestedCompositor::kWidth}, {"height", NestedCompositor::kHeight}}))
      << monitor;

  // The 1440-pixel window covers the middle of the output wherever the compositor put it (below
  // its panel): the answer is the pointer's place in the window, not on the output, and follows it.
  const int x = NestedCompositor::kWidth / 2, y = NestedCompositor::kHeight / 2;
  json before;
  ASSERT_TRUE(wait_until(
      [&] {
        // Again until the window has it: it may be mapped a moment after it is shown.
        pointer_to(20, NestedCompositor::kHeight - 20);
        pointer_to(x, y);
        before = program.call("plugin:window|cursor_position");
        return before.contains("ok") && before["ok"] != json({{"x", 0}, {"y", 0}});
      },
      30s))
      << before;
  EXPECT_LT(before["ok"]["y"].get<int>(), y) << before;
  pointer_to(x + 40, y + 30);
  json after;
  EXPECT_TRUE(wait_until(
      [&] {
        after = program.call("plugin:window|cursor_position");
        return after["ok"]["x"].get<int>() > before["ok"]["x"].get<int>() &&
               after["ok"]["y"].get<int>() > before["ok"]["y"].get<int>();
      },
      10s))
      << before << " then " << after;

  // A popup takes the seat's grab, and the seat's keyboard chooses in it.
  const json items =
      json::array({{{"kind", "item"}, {"id", "a"}, {"text", "A"}, {"enabled", true}},
                   {{"kind", "item"}, {"id", "b"}, {"text", "B"}, {"enabled", true}}});
  const int popup = program.call_async("show_popup_menu", {{"items", items}});
  command_output("sleep 1; xdotool key Down sleep 0.2 key Down sleep 0.2 key Return");
  EXPECT_EQ(program.wait_reply(popup, 10s), json({{"ok", "b"}}));

  // A drag needs the seat's button held, on Wayland as on X11.
  EXPECT_EQ(program.call("plugin:window|start_dragging"),
            json({{"err", "dragging needs the primary mouse button held down"}}));

  // What the window-state service saves at exit: no place, as the program never knew one.
  program.call_async("quit_app");
  ASSERT_TRUE(program.app().wait_exit(20s)) << program.app().output();
  std::ifstream in(program.home() / ".local/share/app.vemo.agent/.window-state.json");
  const json saved = json::parse(in, nullptr, false);
  ASSERT_TRUE(saved.contains("main")) << saved;
  EXPECT_EQ(saved["main"]["x"], 0) << saved;
  EXPECT_EQ(saved["main"]["y"], 0) << saved;
}

}  // namespace
}  // namespace vemo::test
