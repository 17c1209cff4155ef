// Menus as the page meets them: "show_popup_menu" through the bridge and the command table, and
// the menu bar's own items arriving as "vemo-agent-menu-action", with the program's own builder.
#include <gtest/gtest.h>

#include <future>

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
      test::make_headless_app(home.path(), make_builder(LaunchValues{"token", "instance"}).value());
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

// Waiting for the user holds no thread: with every worker busy, popups still open, replace one
// another and answer; and while one is open, a task command answers.
TEST_F(PageMenus, PopupsHoldNoWorkerAndTaskCommandsAnswerWhileOneIsOpen) {
  const json args{
      {"items",
       json::array({{{"kind", "item"}, {"id", "rename"}, {"text", "Rename"}, {"enabled", true}}})}};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // More blocked jobs than the pool has threads, whatever the machine.
  for (int i = 0; i < 64; ++i) app->spawn_blocking([released] { released.wait(); });

  std::vector<std::optional<host::Reply>> replies(4);
  for (size_t i = 0; i < replies.size(); ++i) {
    app->page_invoke_async("main", kPage, "show_popup_menu", args,
                           [&replies, i](host::Reply r) { replies[i] = std::move(r); });
    ASSERT_TRUE(app->iterate_until([&] {
      return app->popups().size() == i + 1 && app->popup_open();
    })) << "popup "
        << i + 1 << " never opened";
  }
  // Each popup closed the one before, whose call ended without a choice.
  ASSERT_TRUE(app->iterate_until([&] { return replies[2].has_value(); }));
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(replies[i]) << i;
    EXPECT_TRUE(replies[i]->ok && replies[i]->value.is_null()) << i << replies[i]->value.dump();
  }
  const auto& item = std::get<host::MenuItem>(app->popups().back().menu.items.front().value);
  ASSERT_TRUE(app->user_choose_popup_item(item.id));
  ASSERT_TRUE(app->iterate_until([&] { return replies[3].has_value(); }));
  EXPECT_EQ(replies[3]->value, "rename");
  release.set_value();

  std::optional<host::Reply> open_one;
  app->page_invoke_async("main", kPage, "show_popup_menu", args,
                         [&](host::Reply r) { open_one = std::move(r); });
  ASSERT_TRUE(app->iterate_until([&] { return app->popup_open(); }));
  auto cleared = app->page_invoke("main", kPage, "clear_app_cache");
  ASSERT_TRUE(cleared.ok) << cleared.value.dump();
  EXPECT_TRUE(cleared.value.is_number_unsigned()) << cleared.value.dump();
  EXPECT_FALSE(open_one.has_value());
  app->user_dismiss_popup();
  ASSERT_TRUE(app->iterate_until([&] { return open_one.has_value(); }));
  EXPECT_TRUE(open_one->value.is_null());
}

// A description too deep for any thread's stack, too wide for the main thread to build in time:
// refused through the bridge like any malformed argument, with no menu shown.
TEST_F(PageMenus, HugeDescriptionsAreArgumentErrors) {
  json deep = json::array();
  for (int i = 0; i < 200; ++i) {
    deep = json::array({{{"kind", "submenu"}, {"text", "S"}, {"enabled", true}, {"items", deep}}});
  }
  json wide = json::array();
  for (int i = 0; i < 10000; ++i) wide.push_back({{"kind", "separator"}});
  for (const json& items : {deep, wide}) {
    auto reply = app->page_invoke("main", kPage, "show_popup_menu", json{{"items", items}});
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.value.get<std::string>().starts_with(
        "invalid args `items` for command `show_popup_menu`: items"))
        << reply.value.dump().substr(0, 200);
  }
  EXPECT_TRUE(app->popups().empty());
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
  EXPECT_EQ(test::page_events(scripts),
            (std::vector<test::PageEvent>{{"vemo-agent-menu-action", "new-session"},
                                          {"vemo-agent-menu-action", "settings-general"},
                                          {"vemo-agent-menu-action", "settings-models"}}));
}

}  // namespace
}  // namespace vemo::app
