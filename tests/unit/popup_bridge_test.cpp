// Menus as the page meets them: "show_popup_menu" through the bridge and the command table, and
// the menu bar's own items arriving as "vemo-agent-menu-action", with the program's own builder.
#include <gtest/gtest.h>

#include "app/run.h"
#include "shell/popup.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::app {
namespace {

using nlohmann::json;
constexpr const char* kPage = "http://127.0.0.1:38471/";

class PageMenus : public ::testing::Test {
 protected:
  PageMenus() {
    host::WindowOptions options;
    options.label = "main";
    options.url = kPage;
    (void)app->create_window(options);
  }
  test::TempDir home;
  std::unique_ptr<host::headless::HeadlessApp> app =
      test::make_headless_app(home.path(), make_builder(LaunchValues{"token", "instance"}));
};

TEST_F(PageMenus, PopupChoiceIsTheReplyOfTheCall) {
  std::optional<host::Reply> reply;
  app->page_invoke_async(
      "main", kPage, "show_popup_menu",
      json{{"items",
            json::array(
                {{{"kind", "item"}, {"id", "rename"}, {"text", "Rename"}, {"enabled", true}}})},
           {"at", {{"x", 10}, {"y", 20}}}},
      [&](host::Reply r) { reply = std::move(r); });
  ASSERT_TRUE(app->iterate_until([&] { return app->popup_open(); }));
  const auto& shown = app->popups().back();
  ASSERT_TRUE(shown.at);
  EXPECT_EQ(shown.at->x, 10);
  const auto& item = std::get<host::MenuItem>(shown.menu.items.front().value);
  ASSERT_TRUE(app->user_choose_popup_item(item.id));
  ASSERT_TRUE(app->iterate_until([&] { return reply.has_value(); }));
  ASSERT_TRUE(reply->ok) << reply->value.dump();
  EXPECT_EQ(reply->value, "rename");
}

TEST_F(PageMenus, MalformedArgumentsAreRefusedBeforeAnyMenuIsShown) {
  const std::pair<json, std::string> cases[] = {
      {json::object(),
       "invalid args `items` for command `show_popup_menu`: command show_popup_menu missing "
       "required key items"},
      {json{{"items", json::array({{{"kind", "item"}, {"id", "a"}, {"text", "A"}}})}},
       "invalid args `items` for command `show_popup_menu`: items[0]: missing member `enabled`"},
      {json{{"items", json::array({{{"kind", "menu"}}})}},
       "invalid args `items` for command `show_popup_menu`: items[0]: unknown kind `menu`, "
       "expected one of `item`, `separator`, `submenu`, `predefined`"},
      {json{{"items", json::array()}, {"at", {{"x", 1}}}},
       "invalid args `at` for command `show_popup_menu`: at: missing member `y`"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(args.dump());
    auto reply = app->page_invoke("main", kPage, "show_popup_menu", args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, error);
  }
  EXPECT_TRUE(app->popups().empty());
}

TEST_F(PageMenus, OwnMenuItemsReachThePageAsAnEvent) {
  ASSERT_TRUE(app->page_invoke("main", kPage, "plugin:event|listen",
                               json{{"event", "vemo-agent-menu-action"}, {"handler", 1}})
                  .ok);
  for (const char* id :
       {"new-session", "settings-general", "settings-models", "popup:", "popu", "about"}) {
    app->user_choose_menu_item(id);
  }
  const auto& scripts = app->headless_window("main")->evaluated_scripts();
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_NE(scripts[0].find(R"("vemo-agent-menu-action","new-session")"), std::string::npos);
  EXPECT_NE(scripts[1].find(R"("vemo-agent-menu-action","settings-general")"), std::string::npos);
  EXPECT_NE(scripts[2].find(R"("vemo-agent-menu-action","settings-models")"), std::string::npos);
}

}  // namespace
}  // namespace vemo::app
