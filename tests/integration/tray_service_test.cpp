// The "tray" service on the headless backend against a stand-in status-area watcher on a private
// session bus: what the platform refuses, references to menus, icons kept per window, and an icon
// that leaves the status area when its window closes.
#include <gtest/gtest.h>

#include <future>

#include "app/run.h"
#include "base/glib_ptr.h"
#include "support/headless.h"
#include "support/notification_server.h"
#include "support/status_watcher.h"
#include "support/temp_dir.h"

namespace vemo::host::builtins {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
constexpr const char* kPage = "http://127.0.0.1:38471/";

class TrayService : public ::testing::Test {
 protected:
  TrayService() : app(test::make_program_app(home.path())) { open_window("main"); }

  void open_window(const std::string& label) { test::open_page_window(*app, label, kPage); }
  json call(const std::string& command, json args = json::object(),
            const std::string& window = "main") {
    Reply reply = app->page_invoke(window, kPage, command, std::move(args));
    return test::reply_json(reply);
  }
  bool registered(size_t count) {
    return app->iterate_until([&] { return watcher.registered().size() >= count; }, 10000);
  }

  test::PrivateSessionBus bus;
  test::FakeStatusWatcher watcher{bus.address()};
  test::TempDir home;
  std::unique_ptr<headless::HeadlessApp> app;
};

TEST_F(TrayService, RefusalsLeaveTheIconAsItWas) {
  ASSERT_TRUE(watcher.ready());
  const uint64_t item =
      call("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "Item"}}}})["ok"]["rid"];
  const json made = call("plugin:tray|new", {{"options", {{"id", "t"}, {"tooltip", "Idle"}}}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  const uint64_t rid = made["ok"]["rid"];
  ASSERT_TRUE(registered(1));
  const std::string name = watcher.registered().front();

  const std::string no_template =
      "template icons are not supported on this platform: status-area hosts show an icon's own "
      "colours";
  const json pixel{{"width", 1}, {"height", 1}, {"rgba", json::array({1, 2, 3, 4})}};
  struct Case {
    std::string command;
    json args;
    json reply;
  };
  const std::vector<Case> cases = {
      {"new", {{"options", {{"id", "t"}}}}, {{"err", "a tray icon with id `t` exists already"}}},
      {"new", {{"options", {{"iconAsTemplate", true}}}}, {{"err", no_template}}},
      {"new", {{"options", {{"title", 7}}}}, {{"err", "tray option `title` must be a string"}}},
      {"new",
       {{"options", {{"menu", item}}}},
       {{"err", "MenuItem " + std::to_string(item) +
                    " cannot be a tray menu; a Menu or a "
                    "Submenu can"}}},
      {"set_menu", {{"rid", rid}, {"menu", 424242}}, {{"err", "no menu resource with id 424242"}}},
      {"set_icon_as_template", {{"rid", rid}, {"asTemplate", true}}, {{"err", no_template}}},
      {"set_icon_as_template", {{"rid", rid}, {"asTemplate", false}}, {{"ok", nullptr}}},
      {"set_icon_with_as_template",
       {{"rid", rid}, {"icon", pixel}, {"asTemplate", true}},
       {{"err", no_template}}},
      {"set_tooltip",
       {{"rid", 999}, {"tooltip", "x"}},
       {{"err", "no tray icon with resource id 999"}}},
      {"set_tooltip",
       {{"rid", rid}, {"tooltip", 5}},
       {{"err", "invalid args `tooltip` for command `set_tooltip`: expected a string or null"}}},
      {"set_temp_dir_path", {{"rid", rid}, {"path", "/tmp/icons"}}, {{"ok", nullptr}}},
      {"remove_by_id", {{"id", "nope"}}, {{"err", "no tray icon with id `nope`"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("plugin:tray|" + c.command, c.args), c.reply) << c.command << " " << c.args;
  }
  // The refused template icon left the item without a picture.
  // Asked from another thread: the item answers from this thread's loop.
  auto asked =
      std::async(std::launch::async, [&] { return watcher.item_property(name, "IconPixmap"); });
  app->iterate_until([&] { return asked.wait_for(0s) == std::future_status::ready; }, 10000);
  base::GVariantPtr pixmaps(asked.get());
  ASSERT_TRUE(pixmaps);
  EXPECT_EQ(g_variant_n_children(pixmaps.get()), 0u);
  EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "t"}}), json({{"ok", rid}}));
}

TEST_F(TrayService, IconsBelongToTheirWindowAndLeaveWithIt) {
  ASSERT_TRUE(watcher.ready());
  open_window("other");
  ASSERT_TRUE(call("plugin:tray|new", {{"options", {{"id", "theirs"}}}}, "other").contains("ok"));
  ASSERT_TRUE(registered(1));
  const std::string name = watcher.registered().front();
  EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "theirs"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("plugin:tray|remove_by_id", {{"id", "theirs"}}),
            json({{"err", "no tray icon with id `theirs`"}}));

  app->user_close("other");
  EXPECT_TRUE(app->iterate_until([&] { return watcher.gone(name); }, 10000));
}

}  // namespace
}  // namespace vemo::host::builtins
