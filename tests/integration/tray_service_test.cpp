// The "tray" service on the headless backend against a stand-in status-area watcher on a private
// session bus: what the platform refuses, references to menus, icons kept per window, an icon that
// leaves the status area when its window closes, and the icons' one shared connection: bounded
// descriptors up to the cap, and the reason every waiting icon hears when there is no bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>

#include "app/run.h"
#include "base/glib_ptr.h"
#include "host/builtins/tray_item.h"
#include "host/builtins/tray_service.h"
#include "support/headless.h"
#include "support/main_loop.h"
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
  // Asks the bus from another thread while this thread's loop serves the icons.
  template <class Question>
  auto ask(Question question) {
    auto answer = std::async(std::launch::async, question);
    app->iterate_until([&] { return answer.wait_for(0s) == std::future_status::ready; }, 10000);
    return answer.get();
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
  const test::StatusItem icon = watcher.registered().front();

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
      std::async(std::launch::async, [&] { return watcher.item_property(icon, "IconPixmap"); });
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
  const test::StatusItem item = watcher.registered().front();
  EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "theirs"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("plugin:tray|remove_by_id", {{"id", "theirs"}}),
            json({{"err", "no tray icon with id `theirs`"}}));

  app->user_close("other");
  EXPECT_TRUE(app->iterate_until([&] { return watcher.gone(item.bus); }, 10000));
}

long open_descriptors() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                       std::filesystem::directory_iterator());
}

// Each icon used to open a connection of its own: a page making icons in a loop ran the process
// out of descriptors. Now they share one, up to a cap the page is told of.
TEST_F(TrayService, IconsShareOneConnectionUpToTheCap) {
  ASSERT_TRUE(watcher.ready());
  auto make = [&](size_t n) {
    return call("plugin:tray|new", {{"options", {{"id", "icon-" + std::to_string(n)}}}});
  };
  ASSERT_TRUE(make(0).contains("ok"));
  ASSERT_TRUE(registered(1));
  const long with_one = open_descriptors();
  for (size_t n = 1; n < kMaxTrayIcons; ++n) ASSERT_TRUE(make(n).contains("ok")) << n;
  ASSERT_TRUE(registered(kMaxTrayIcons));
  EXPECT_LE(open_descriptors(), with_one + 2) << "descriptors grow with the icons";
  const std::vector<test::StatusItem> items = watcher.registered();
  std::set<std::string> connections, paths;
  for (const auto& item : items) {
    connections.insert(item.bus);
    paths.insert(item.path);
  }
  EXPECT_EQ(connections.size(), 1u);
  EXPECT_EQ(paths.size(), kMaxTrayIcons);
  EXPECT_EQ(make(kMaxTrayIcons),
            json({{"err", "the program may show at most 64 tray icons; remove one first"}}));

  // A removed icon leaves the connection at once, told passive first for hosts that list it
  // until the connection goes; the others still answer, and its place is free again.
  ASSERT_EQ(call("plugin:tray|remove_by_id", {{"id", "icon-0"}}), json({{"ok", nullptr}}));
  EXPECT_TRUE(app->iterate_until([&] {
    const auto seen = watcher.signals_seen();
    return std::ranges::find(seen, items[0].bus + " " + items[0].path + " NewStatus") != seen.end();
  }));
  EXPECT_FALSE(base::GVariantPtr(ask([&] { return watcher.item_property(items[0], "Id"); })));
  base::GVariantPtr second(ask([&] { return watcher.item_property(items[1], "Id"); }));
  ASSERT_TRUE(second);
  EXPECT_STREQ(g_variant_get_string(second.get(), nullptr), "icon-1");
  ASSERT_TRUE(make(kMaxTrayIcons).contains("ok"));
  ASSERT_TRUE(registered(kMaxTrayIcons + 1));
  EXPECT_EQ(watcher.registered().back().bus, items[0].bus);

  // The last icon closes the connection: hosts drop every item of it.
  for (size_t n = 1; n <= kMaxTrayIcons; ++n) {
    ASSERT_EQ(call("plugin:tray|remove_by_id", {{"id", "icon-" + std::to_string(n)}}),
              json({{"ok", nullptr}}));
  }
  EXPECT_TRUE(app->iterate_until([&] { return watcher.gone(items[0].bus); }, 10000));
  EXPECT_LT(open_descriptors(), with_one);
}

// The page closing a menu an icon shows does not take it from under the icon; removing the icon
// lets it go.
TEST_F(TrayService, AnIconKeepsItsMenuWhileItShowsIt) {
  const json menu =
      call("plugin:menu|new",
           {{"kind", "Menu"},
            {"options", {{"items", json::array({{{"id", "show"}, {"text", "Show"}}})}}}});
  ASSERT_TRUE(menu.contains("ok")) << menu.dump();
  const uint64_t rid = menu["ok"]["rid"];
  const uint64_t show = call("plugin:menu|get", {{"rid", rid}, {"id", "show"}})["ok"]["rid"];
  ASSERT_TRUE(call("plugin:tray|new", {{"options", {{"id", "t"}, {"menu", rid}}}}).contains("ok"));
  ASSERT_EQ(call("plugin:resources|close", {{"rid", rid}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("plugin:menu|text", {{"rid", show}}), json({{"ok", "Show"}}));

  ASSERT_EQ(call("plugin:tray|remove_by_id", {{"id", "t"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("plugin:menu|text", {{"rid", show}}),
            json({{"err", "no menu resource with id " + std::to_string(show)}}));
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Icons waiting for the shared connection all hear why it failed, none hangs; the next icon
// tries again and, with a bus there, the icons that waited come along.
TEST(TrayConnection, EveryWaitingIconHearsWhyThereIsNoBus) {
  const ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vemo-test-bus");
  auto bus = std::make_shared<TrayBus>();
  auto icon = [&](const std::string& id) {
    TrayLook look;
    look.id = id;
    auto item = std::make_unique<TrayItem>(
        bus, std::move(look), "Vemo Agent", [](const json&) {}, [](uint64_t) {});
    item->start();
    return item;
  };
  auto first = icon("first");
  auto second = icon("second");
  ASSERT_TRUE(test::spin_until(
      [&] { return !first->last_error().empty() && !second->last_error().empty(); }, 10s));
  EXPECT_TRUE(first->last_error().starts_with("no D-Bus session bus for the status icon: "))
      << first->last_error();
  EXPECT_EQ(second->last_error(), first->last_error());

  test::PrivateSessionBus session;
  test::FakeStatusWatcher watcher(session.address());
  ASSERT_TRUE(watcher.ready());
  auto third = icon("third");
  ASSERT_TRUE(test::spin_until([&] { return watcher.registered().size() == 3; }, 10s));
  EXPECT_EQ(first->last_error(), "");
}

}  // namespace
}  // namespace vemo::host::builtins
