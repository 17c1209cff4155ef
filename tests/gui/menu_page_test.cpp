// Page-built menus on the real program under Xvfb, played with real key presses: a popup the page
// built opens, a chosen entry answers the call and reaches the page as an event, a check item
// flips; a page menu set as the menu bar answers its accelerator; a page making and closing menus
// in a loop never runs out of room.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/page_program.h"
#include "support/server_fixture.h"
#include "support/x_windows.h"

namespace vemo::test {
namespace {

using nlohmann::json;

class MenuPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.started()) << program.app().output();
    // The window shows once the page says it is ready; menus open only on a shown window.
    program.page_runs("invoke('app_ready', {reason: 'menus'});");
    ASSERT_TRUE(wait_until([&] { return visible_windows() >= 1; }, 20s)) << "no window shown";
    program.page_runs(
        "vemoDesktop.listen('vemo://menu-item', function (e) {"
        "  report({event: 'menu-item', payload: e.payload});"
        "}).then(function () { report({event: 'listening'}); });");
    ASSERT_TRUE(program.wait_report("listening"));
  }

  size_t visible_windows() { return visible_windows_of(program.app().pid()).size(); }
  void press(const std::string& keys) {
    ASSERT_TRUE(press_keys_in(program.app().pid(), keys)) << keys;
  }
  // Opens `menu` as a popup, plays `keys` into it and returns the call's reply.
  json popup_and_press(uint64_t menu, const std::string& keys) {
    const size_t before = visible_windows();
    const int call =
        program.call_async("plugin:menu|popup", {{"rid", menu}, {"at", {{"x", 40}, {"y", 40}}}});
    EXPECT_TRUE(wait_until([&] { return visible_windows() > before; }, 10s)) << "no menu opened";
    press(keys);
    auto reply = program.wait_reply(call, 10s);
    return reply ? *reply : json("no reply");
  }

  PageProgram program;
};

TEST_F(MenuPage, PopupChoiceAnswersTheCallAndReachesThePage) {
  json red = json::array();
  for (int i = 0; i < 16; ++i) red.push_back(i % 4 == 0 || i % 4 == 3 ? 255 : 0);
  const json made = program.call(
      "plugin:menu|new",
      {{"kind", "Menu"},
       {"options",
        {{"items", json::array({{{"id", "rename"}, {"text", "Rename"}},
                                {{"kind", "Predefined"}, {"item", "Separator"}},
                                {{"kind", "CheckMenuItem"}, {"id", "wrap"}, {"text", "Wrap"}},
                                {{"id", "paint"},
                                 {"text", "Paint"},
                                 {"icon", {{"width", 2}, {"height", 2}, {"rgba", red}}}}})}}}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  const uint64_t menu = made["ok"]["rid"];

  EXPECT_EQ(popup_and_press(menu, "Down Return"), json({{"ok", "rename"}}));
  auto event = program.wait_report("menu-item", 1, 10s);
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["payload"]["id"], "rename");
  EXPECT_FALSE((*event)["payload"].contains("checked"));

  // The separator is passed over by the keys; the check item flips when chosen.
  EXPECT_EQ(popup_and_press(menu, "Down Down Return"), json({{"ok", "wrap"}}));
  event = program.wait_report("menu-item", 2, 10s);
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["payload"]["id"], "wrap");
  EXPECT_EQ((*event)["payload"]["checked"], true);
  const uint64_t wrap = (*event)["payload"]["rid"];
  EXPECT_EQ(program.call("plugin:menu|is_checked", {{"rid", wrap}}), json({{"ok", true}}));

  EXPECT_EQ(popup_and_press(menu, "Down Down Down Return"), json({{"ok", "paint"}}));
  EXPECT_EQ(popup_and_press(menu, "Escape"), json({{"ok", nullptr}}));
  EXPECT_FALSE(program.wait_report("menu-item", 4, 1s)) << "a dismissed menu reports nothing";
}

TEST_F(MenuPage, PageMenuBarAnswersItsAccelerator) {
  const json made = program.call(
      "plugin:menu|new",
      {{"kind", "Menu"},
       {"options",
        {{"items",
          json::array({{{"text", "Tools"},
                        {"items", json::array({{{"id", "run"},
                                                {"text", "Run"},
                                                {"accelerator", "CmdOrCtrl+Shift+R"}}})}}})}}}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  EXPECT_EQ(program.call("plugin:menu|set_as_app_menu", {{"rid", made["ok"]["rid"]}}),
            json({{"ok", nullptr}}));
  // The key reaches the page first; the bar takes it once the page has left it.
  ASSERT_TRUE(wait_until(
      [&] {
        press("ctrl+shift+r");
        return program.wait_report("menu-item", 1, 1s).has_value();
      },
      15s));
  EXPECT_EQ((*program.wait_report("menu-item"))["payload"]["id"], "run");
  EXPECT_EQ(program.call("plugin:menu|set_as_help_menu_for_nsapp", {{"rid", made["ok"]["rid"]}}),
            json({{"err",
                   "menu|set_as_help_menu_for_nsapp is not supported on this platform: it exists "
                   "on macOS only"}}));
}

// Closing a menu used to leave the items made inline behind, so the window's 10,000 resources
// ran out after a few thousand rounds.
TEST_F(MenuPage, MakingAndClosingMenusInALoopKeepsWorking) {
  program.page_runs(
      "(async function () {"
      "  var options = {items: [{text: 'Open'}, {kind: 'CheckMenuItem', text: 'Wrap'},"
      "    {item: 'Separator'}, {text: 'More', items: [{text: 'Deep'},"
      "    {text: 'Deeper', items: [{text: 'Deepest'}]}]}]};"
      "  for (var round = 0; round < 5000; ++round) {"
      "    try {"
      "      var made = await invoke('plugin:menu|new', {kind: 'Menu', options: options});"
      "      await invoke('plugin:resources|close', {rid: made.rid});"
      "    } catch (e) {"
      "      report({event: 'rounds', done: round, error: String(e)});"
      "      return;"
      "    }"
      "  }"
      "  report({event: 'rounds', done: 5000});"
      "})();");
  auto rounds = program.wait_report("rounds", 1, 300s);
  ASSERT_TRUE(rounds) << "the loop did not finish";
  EXPECT_EQ((*rounds)["done"], 5000) << rounds->dump();
  EXPECT_TRUE(program.call("plugin:menu|new", {{"kind", "Menu"}}).contains("ok"));
}

}  // namespace
}  // namespace vemo::test
