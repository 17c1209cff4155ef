// The real program on a Wayland compositor with no input devices at all (weston's headless
// backend offers no seat): every command that needs the pointer or the clipboard answers that
// the display has none, where GDK would dereference the missing seat, and the program goes on.
#include <gtest/gtest.h>

#include "support/page_program.h"
#include "support/weston.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(SeatlessDisplay, PointerAndClipboardCommandsSayThereIsNoSeatAndTheProgramGoesOn) {
  // weston's headless backend, and no X display for the program to fall back on.
  Weston compositor({"--backend=headless-backend.so"}, "wayland-vemo", true);
  ASSERT_TRUE(compositor.ready()) << "weston did not start:\n" << compositor.log();
  PageProgram program(compositor.program_options());
  ASSERT_TRUE(program.started()) << program.app().output() << compositor.log();

  const json menu = program.call(
      "plugin:menu|new",
      {{"kind", "Menu"}, {"options", {{"items", json::array({{{"id", "a"}, {"text", "A"}}})}}}});
  ASSERT_TRUE(menu.contains("ok")) << menu.dump();
  const json items =
      json::array({{{"kind", "item"}, {"id", "a"}, {"text", "A"}, {"enabled", true}}});
  const std::pair<std::string, json> calls[] = {
      {"plugin:clipboard-manager|write_text", {{"text", "x"}}},
      {"plugin:clipboard-manager|read_text", json::object()},
      {"plugin:clipboard-manager|read_image", json::object()},
      {"plugin:window|cursor_position", json::object()},
      {"plugin:window|start_dragging", json::object()},
      {"show_popup_menu", {{"items", items}}},
      {"show_popup_menu", {{"items", items}, {"at", {{"x", 10}, {"y", 10}}}}},
      {"plugin:menu|popup", {{"rid", menu["ok"]["rid"]}}},
  };
  for (const auto& [command, args] : calls) {
    EXPECT_EQ(program.call(command, args), json({{"err", "the display has no input seat"}}))
        << command << " " << args.dump();
  }
  // Still running, and still answering.
  EXPECT_FALSE(program.app().wait_exit(0ms)) << program.app().output();
  EXPECT_EQ(program.call("plugin:window|is_visible"), json({{"ok", true}}));
}

}  // namespace
}  // namespace vemo::test
