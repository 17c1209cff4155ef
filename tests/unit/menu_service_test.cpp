// The "menu" service as the page meets it, on the headless backend with the program's own
// builder: menus built from resources, shown as popups and as the menu bar, clicks reaching the
// page, the changes and refusals of every command, resources kept apart per window, and what a
// closed menu takes with it.
#include <gtest/gtest.h>

#include <functional>

#include "app/run.h"
#include "host/builtins/menu_node.h"
#include "host/builtins/menu_store.h"
#include "support/headless.h"
#include "support/menu_text.h"
#include "support/temp_dir.h"

namespace vemo::host::builtins {
namespace {

using nlohmann::json;
// Every call passes this address as the page's origin, and every window opens on it.
constexpr const char* kPage = "http://127.0.0.1:38471/";

// Each test gets a fresh temporary home and the program's own app with a window labelled "main"
// already open.
class MenuService : public ::testing::Test {
 protected:
  // Members initialise in declaration order, so `home` must stay declared before `app`, whose
  // construction reads home.path().
  MenuService() : app(test::make_program_app(home.path())) { open_window("main"); }

  void open_window(const std::string& label) { test::open_page_window(*app, label, kPage); }

  // {"ok": value} or {"err": text}, for comparing whole replies.
  json call(const std::string& command, json args = json::object(),
            const std::string& window = "main") {
    // Menu commands are addressed as "plugin:menu|" followed by the command name.
    Reply reply = app->page_invoke(window, kPage, "plugin:menu|" + command, std::move(args));
    return test::reply_json(reply);
  }
  // Returns the new resource's id; on failure it records a non-fatal failure and returns 0, which
  // the refusal test shows is never a valid id, so later calls on it get errors instead of reading
  // a missing field.
  uint64_t make(const std::string& kind, json options = json::object(),
                const std::string& window = "main") {
    json reply = call("new", {{"kind", kind}, {"options", std::move(options)}}, window);
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"]["rid"].get<uint64_t>() : 0;
  }
  // The id a host menu item carries for a resource, and what user_choose_* takes: rid 7 in "main"
  // gives "vemo-menu:7:main".
  std::string native(uint64_t rid, const std::string& window = "main") {
    return "vemo-menu:" + std::to_string(rid) + ":" + window;
  }
  // The menu events the page of `window` got, as their payloads.
  std::vector<json> clicks(const std::string& window = "main") {
    std::vector<json> found;
    // Events are recovered from the scripts the headless window evaluated, keeping only those for
    // kMenuEvent.
    for (auto& event :
         test::page_events(app->headless_window(window)->evaluated_scripts(), kMenuEvent)) {
      found.push_back(std::move(event.payload));
    }
    return found;
  }
  // Closing goes through the shared resources plugin rather than a menu command.
  json close(uint64_t rid) {
    return test::reply_json(
        app->page_invoke("main", kPage, "plugin:resources|close", {{"rid", rid}}));
  }
  // Whether `rid` still names a menu resource of the main window.
  bool alive(uint64_t rid) {
    // Only the exact not-found error counts as gone; any other reply, such as an error about the
    // empty id, means the resource still exists.
    return call("get", {{"rid", rid}, {"id", ""}}) !=
           json({{"err", "no menu resource with id " + std::to_string(rid)}});
  }
  uint64_t rid_in(uint64_t menu, const std::string& id) {
    return call("get", {{"rid", menu}, {"id", id}})["ok"]["rid"].get<uint64_t>();
  }
  void listen(const std::string& window = "main") {
    // Registers handler 1 for menu events on the page; tests call this before they look for
    // clicks.
    ASSERT_TRUE(app->page_invoke(window, kPage, "plugin:event|listen",
                                 {{"event", kMenuEvent}, {"handler", 1}})
                    .ok);
  }

  test::TempDir home;
  std::unique_ptr<headless::HeadlessApp> app;
};

// One `new` call builds five entries: a plain item with an accelerator, a predefined separator, a
// check item, a submenu holding a disabled item, and an entry given only `item`, which becomes the
// predefined Copy.
TEST_F(MenuService, BuiltMenuPopsUpAndItsChoiceReachesThePage) {
  listen();
  const uint64_t menu = make(
      "Menu",
      {{"items",
        json::array(
            {{{"id", "rename"}, {"text", "Rename"}, {"accelerator", "CmdOrCtrl+R"}},
             {{"kind", "Predefined"}, {"item", "Separator"}},
             {{"kind", "CheckMenuItem"}, {"id", "wrap"}, {"text", "Wrap"}, {"checked", false}},
             {{"text", "More"},
              {"items", json::array({{{"id", "deep"}, {"text", "Deep"}, {"enabled", false}}})}},
             {{"item", "Copy"}}})}});
  // The top level keeps the five entries in order, each with its own rid, so inline items are
  // resources too.
  const json items = call("items", {{"rid", menu}})["ok"];
  ASSERT_EQ(items.size(), 5u) << items.dump();
  EXPECT_EQ(items[2]["kind"], "CheckMenuItem");
  const uint64_t rename = items[0]["rid"], wrap = items[2]["rid"], more = items[3]["rid"];
  // The nested item is found by id from the top menu, so get searches below the first level.
  const uint64_t deep = call("get", {{"rid", menu}, {"id", "deep"}})["ok"]["rid"];

  std::optional<Reply> reply;
  // The popup call is asynchronous because it answers only once the user chooses an item or
  // dismisses the menu.
  app->page_invoke_async("main", kPage, "plugin:menu|popup",
                         {{"rid", menu}, {"at", {{"x", 10}, {"y", 20}}}},
                         [&](Reply r) { reply = std::move(r); });
  // iterate_until runs the app's loop until the condition holds, and the assertion fails if it
  // never does.
  ASSERT_TRUE(app->iterate_until([&] { return app->popup_open(); }));
  const auto& shown = app->popups().back();
  EXPECT_EQ(shown.at->y, 20);
  // Each native item id carries its rid and window; a check item renders with its state, "off"
  // here, and the disabled item is marked "(off)".
  EXPECT_EQ(test::menu_text(shown.menu.items),
            "item " + native(rename) + " \"Rename\" CmdOrCtrl+R | --- | check " + native(wrap) +
                " \"Wrap\" off | More[item " + native(deep) + " \"Deep\" (off)] | Copy");
  (void)more;
  // Choosing the check item answers the popup call with its id and flips it from unchecked to
  // checked, which both the click payload and is_checked show.
  ASSERT_TRUE(app->user_choose_popup_item(native(wrap)));
  ASSERT_TRUE(app->iterate_until([&] { return reply.has_value(); }));
  EXPECT_EQ(reply->value, "wrap");
  ASSERT_TRUE(app->iterate_until([&] { return !clicks().empty(); }));
  EXPECT_EQ(clicks(), (std::vector<json>{{{"checked", true}, {"id", "wrap"}, {"rid", wrap}}}));
  EXPECT_EQ(call("is_checked", {{"rid", wrap}}), json({{"ok", true}}));

  // Dismissed: the call answers null and the page hears nothing more.
  reply.reset();
  app->page_invoke_async("main", kPage, "plugin:menu|popup", {{"rid", menu}},
                         [&](Reply r) { reply = std::move(r); });
  ASSERT_TRUE(app->iterate_until([&] { return app->popup_open(); }));
  app->user_dismiss_popup();
  ASSERT_TRUE(app->iterate_until([&] { return reply.has_value(); }));
  EXPECT_EQ(reply->value, nullptr);
  // Still only the one click from the first popup.
  EXPECT_EQ(clicks().size(), 1u);
}

TEST_F(MenuService, ItemsAreAddedMovedAndChanged) {
  const uint64_t menu = make("Menu");
  const uint64_t a = make("MenuItem", {{"id", "a"}, {"text", "A"}});
  const uint64_t b = make("MenuItem", {{"id", "b"}, {"text", "B"}});
  const uint64_t sub = make("Submenu", {{"id", "sub"}, {"text", "Sub"}});
  // An entry of `items` is a bare rid or a [rid, kind] pair; here a goes in bare and b with its
  // kind.
  EXPECT_EQ(
      call("append", {{"rid", menu}, {"items", json::array({a, json::array({b, "MenuItem"})})}}),
      json({{"ok", nullptr}}));
  // `kind` names what `rid` must be, and a single rid stands for a one-item list.
  EXPECT_EQ(call("prepend", {{"rid", menu}, {"kind", "Menu"}, {"items", sub}}),
            json({{"ok", nullptr}}));
  // An options object in place of a rid makes a new item inline, inserted at position 1, after
  // sub.
  EXPECT_EQ(
      call("insert", {{"rid", menu}, {"items", {{"id", "c"}, {"text", "C"}}}, {"position", 1}}),
      json({{"ok", nullptr}}));
  auto ids = [&] {
    const json items = call("items", {{"rid", menu}})["ok"];
    std::string out;
    for (const auto& item : items) out += item["id"].get<std::string>() + " ";
    return out;
  };

  // sub was prepended, c inserted at 1, then a and b appended.
  EXPECT_EQ(ids(), "sub c a b ");
  EXPECT_EQ(call("remove", {{"rid", menu}, {"item", json::array({a, "MenuItem"})}}),
            json({{"ok", nullptr}}));
  // remove_at hands back a descriptor of the removed item; sub is first once a is gone.
  EXPECT_EQ(call("remove_at", {{"rid", menu}, {"position", 0}})["ok"],
            json({{"rid", sub}, {"kind", "Submenu"}, {"id", "sub"}}));
  // Position 5 is past the two remaining items and answers null rather than an error, unlike
  // insert past the end.
  EXPECT_EQ(call("remove_at", {{"rid", menu}, {"position", 5}}), json({{"ok", nullptr}}));
  EXPECT_EQ(ids(), "c b ");

  EXPECT_EQ(call("set_text", {{"rid", b}, {"text", "Bee"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("text", {{"rid", b}}), json({{"ok", "Bee"}}));
  EXPECT_EQ(call("set_enabled", {{"rid", b}, {"enabled", false}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("is_enabled", {{"rid", b}}), json({{"ok", false}}));
  EXPECT_EQ(call("set_accelerator", {{"rid", b}, {"accelerator", "Shift+F5"}}),
            json({{"ok", nullptr}}));
  const uint64_t copy = make("Predefined", {{"item", "Copy"}});
  // A predefined item has text of its own, here "Copy".
  EXPECT_EQ(call("text", {{"rid", copy}}), json({{"ok", "Copy"}}));

  // The default menu is made of resources like any other.
  const json defaults = call("create_default");
  ASSERT_TRUE(defaults.contains("ok")) << defaults.dump();
  // The default menu's top level holds four menus; the first two are checked by their text.
  const json top = call("items", {{"rid", defaults["ok"]["rid"]}})["ok"];
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(call("text", {{"rid", top[0]["rid"]}}), json({{"ok", "Vemo Agent"}}));
  EXPECT_EQ(call("text", {{"rid", top[1]["rid"]}}), json({{"ok", "Edit"}}));
}

// Menus, images and tray icons share one id space: `resources|close` frees whichever the id
// names, and an image's id never reaches a menu of the same number.
TEST_F(MenuService, ResourcesCloseFreesMenusAndNeverAnotherKindsId) {
  const uint64_t menu = make("Menu");
  // A 1x1 image from four RGBA bytes draws from the shared id space, so its id differs from the
  // menu's.
  const Reply image = app->page_invoke("main", kPage, "plugin:image|new",
                                       {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(image.ok) << image.value.dump();
  const uint64_t image_rid = image.value.get<uint64_t>();
  EXPECT_NE(image_rid, menu);
  // A menu command on an image's id is refused.
  EXPECT_TRUE(call("text", {{"rid", image_rid}}).contains("err"));

  ASSERT_TRUE(app->page_invoke("main", kPage, "plugin:resources|close", {{"rid", menu}}).ok);
  // After close the menu is gone while the image still answers, and closing the same id again
  // fails.
  EXPECT_TRUE(call("items", {{"rid", menu}}).contains("err"));
  const Reply size = app->page_invoke("main", kPage, "plugin:image|size", {{"rid", image_rid}});
  EXPECT_TRUE(size.ok) << size.value.dump();
  EXPECT_FALSE(app->page_invoke("main", kPage, "plugin:resources|close", {{"rid", menu}}).ok);
}

TEST_F(MenuService, RefusalsNameTheProblem) {
  const uint64_t menu = make("Menu");
  const uint64_t sub = make("Submenu", {{"text", "Sub"}});
  const uint64_t item = make("MenuItem", {{"text", "Item"}});
  const uint64_t check = make("CheckMenuItem", {{"text", "Check"}});
  ASSERT_EQ(call("append", {{"rid", menu}, {"items", sub}}), json({{"ok", nullptr}}));
  // Errors about an item name it by kind and rid, as in "MenuItem 12".
  const std::string item_name = "MenuItem " + std::to_string(item);
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  // Predefined names keep their case, so "copy" is unknown; insert reports "1 items" because sub
  // was appended above; a CheckMenuItem is refused an icon even when setting none; the macOS-only
  // commands are refused by name on this backend.
  const std::vector<Case> cases = {
      {"new",
       {{"kind", "Toolbar"}},
       "unknown menu kind `Toolbar`; expected Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem "
       "or Predefined"},
      {"new",
       {{"kind", "Predefined"}, {"options", {{"item", "copy"}}}},
       "unknown predefined item `copy`"},
      {"new",
       {{"kind", "MenuItem"}, {"options", {{"accelerator", "Hyper+K"}}}},
       "invalid accelerator `Hyper+K`: unknown modifier `Hyper`"},
      {"new",
       {{"kind", "MenuItem"}, {"options", {{"enabled", "yes"}}}},
       "menu option `enabled` must be a boolean"},
      {"append",
       {{"rid", sub}, {"items", menu}},
       "a Menu cannot be an item of another menu; use a Submenu"},
      {"append", {{"rid", sub}, {"items", sub}}, "a menu cannot hold itself"},
      {"append",
       {{"rid", item}, {"items", sub}},
       item_name + " holds no items; only a Menu or a Submenu does"},
      {"append",
       {{"rid", menu}, {"kind", "Submenu"}, {"items", sub}},
       "resource " + std::to_string(menu) + " is a Menu, not a Submenu"},
      {"append", {{"rid", 999999}, {"items", sub}}, "no menu resource with id 999999"},
      {"append",
       {{"rid", -1}, {"items", sub}},
       "invalid args `rid` for command `append`: expected a resource id (a whole number above 0)"},
      {"insert",
       {{"rid", menu}, {"items", item}, {"position", 7}},
       "position 7 is beyond the 1 items of Menu " + std::to_string(menu)},
      {"remove",
       {{"rid", menu}, {"item", item}},
       "Menu " + std::to_string(menu) + " holds no item " + std::to_string(item)},
      {"set_checked",
       {{"rid", item}, {"checked", true}},
       item_name + " has no check mark; only a CheckMenuItem has"},
      {"set_icon",
       {{"rid", check}, {"icon", nullptr}},
       "CheckMenuItem " + std::to_string(check) + " has no icon; only an IconMenuItem has"},
      {"set_accelerator",
       {{"rid", item}, {"accelerator", 5}},
       "invalid args `accelerator` for command `set_accelerator`: expected a string or null"},
      {"text", {{"rid", menu}}, "Menu " + std::to_string(menu) + " has no text"},
      {"set_as_app_menu",
       {{"rid", sub}},
       "Submenu " + std::to_string(sub) + " cannot be a menu bar; only a Menu can"},
      {"set_as_window_menu", {{"rid", menu}, {"window", "nowhere"}}, "no window with that label"},
      {"popup",
       {{"rid", menu}, {"at", {{"x", "1"}}}},
       "invalid args `at` for command `popup`: expected {x, y} in logical pixels"},
      {"set_as_windows_menu_for_nsapp",
       {{"rid", menu}},
       "menu|set_as_windows_menu_for_nsapp is not supported on this platform: it exists on macOS "
       "only"},
      {"set_as_help_menu_for_nsapp",
       {{"rid", menu}},
       "menu|set_as_help_menu_for_nsapp is not supported on this platform: it exists on macOS "
       "only"},
  };
  for (const auto& c : cases) {
    // Whole replies are compared, so each message must match exactly.
    EXPECT_EQ(call(c.command, c.args), json({{"err", c.error}})) << c.command << " " << c.args;
  }
  // A cycle through a deeper level is refused too, and nothing failed left resources behind.
  const uint64_t inner = make("Submenu", {{"text", "Inner"}});
  // Now menu holds sub and sub holds inner, so appending sub into inner would close a loop two
  // levels deep.
  ASSERT_EQ(call("append", {{"rid", sub}, {"items", inner}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("append", {{"rid", inner}, {"items", sub}}),
            json({{"err", "a menu cannot hold itself"}}));
  // The refused append left inner empty.
  EXPECT_EQ(call("items", {{"rid", inner}}), json({{"ok", json::array()}}));
}

TEST_F(MenuService, PageMenuReplacesTheMenuBarAndFollowsItsChanges) {
  listen();
  const uint64_t menu = make(
      "Menu",
      {{"items", json::array({{{"text", "Tools"},
                               {"items", json::array({{{"id", "run"}, {"text", "Run"}}})}}})}});
  const uint64_t run = call("get", {{"rid", menu}, {"id", "run"}})["ok"]["rid"];
  // The page's menu becomes the bar; the checks below render it and follow its changes.
  EXPECT_EQ(call("set_as_app_menu", {{"rid", menu}}), json({{"ok", nullptr}}));
  ASSERT_TRUE(app->menu_bar());
  EXPECT_EQ(test::menu_text(app->menu_bar()->items), "Tools[item " + native(run) + " \"Run\"]");

  EXPECT_EQ(call("set_text", {{"rid", run}, {"text", "Run All"}}), json({{"ok", nullptr}}));
  // The bar shows the new text only after the loop runs, so the test waits for it.
  ASSERT_TRUE(app->iterate_until([&] {
    return test::menu_text(app->menu_bar()->items) == "Tools[item " + native(run) + " \"Run All\"]";
  }));

  app->user_choose_menu_item(native(run));
  ASSERT_TRUE(app->iterate_until([&] { return !clicks().empty(); }));
  // A plain item's click carries id and rid only; the check item's click also carried checked.
  EXPECT_EQ(clicks(), (std::vector<json>{{{"id", "run"}, {"rid", run}}}));

  const uint64_t other = make("Menu");
  // The replaced menu's descriptor comes back; made without an id, its id reads as its rid in
  // decimal, and the new empty menu renders as "".
  EXPECT_EQ(call("set_as_window_menu", {{"rid", other}}),
            json({{"ok", {{"rid", menu}, {"kind", "Menu"}, {"id", std::to_string(menu)}}}}));
  EXPECT_EQ(test::menu_text(app->menu_bar()->items), "");
}

TEST_F(MenuService, ResourcesBelongToTheirWindowAndGoWithIt) {
  // A second window with its own page; each make below names the window it runs in.
  open_window("other");
  const uint64_t mine = make("MenuItem", {{"text", "Mine"}});
  const uint64_t theirs = make("MenuItem", {{"text", "Theirs"}}, "other");
  // Neither window can see the other's resource: the reply is the same not-found error as for an
  // id never made.
  EXPECT_EQ(call("text", {{"rid", theirs}}),
            json({{"err", "no menu resource with id " + std::to_string(theirs)}}));
  EXPECT_EQ(call("text", {{"rid", mine}}, "other"),
            json({{"err", "no menu resource with id " + std::to_string(mine)}}));
  // A click naming a resource of another window reaches no page.
  listen();
  listen("other");
  // The rid belongs to "other" but the id names "main", so no resource matches and no page hears
  // it.
  app->user_choose_menu_item("vemo-menu:" + std::to_string(theirs) + ":main");
  // A never-true condition runs the loop a bounded number of times, giving any stray event time to
  // arrive.
  app->iterate_until([] { return false; }, 100);
  EXPECT_TRUE(clicks().empty());
  EXPECT_TRUE(clicks("other").empty());

  // The window is closed and opened again under the same label; its old resources do not come
  // back.
  app->user_close("other");
  ASSERT_TRUE(app->iterate_until([&] { return !app->window("other"); }));
  open_window("other");
  EXPECT_EQ(call("text", {{"rid", theirs}}, "other"),
            json({{"err", "no menu resource with id " + std::to_string(theirs)}}));
}

TEST_F(MenuService, IconsAreCheckedBeforeTheyAreKept) {
  // Two pixels of four bytes each; the second pixel's last byte, 128, is index 7.
  const json red{
      {"width", 2}, {"height", 1}, {"rgba", json::array({255, 0, 0, 255, 255, 0, 0, 128})}};
  // An item given an icon becomes an IconMenuItem.
  const uint64_t menu = make("Menu", {{"items", json::array({{{"text", "Red"}, {"icon", red}}})}});
  const json item = call("items", {{"rid", menu}})["ok"][0];
  EXPECT_EQ(item["kind"], "IconMenuItem");
  // Reads the stored resource straight from the store and converts it to the host menu to see the
  // pixels that were kept.
  Menu shown = to_host_menu(**(*menu_store(*app))->find(*app, "main", menu)).value();
  const auto& icon = std::get<MenuItem>(shown.items[0].value).icon;
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 2u);
  // The bytes are kept as given, the half-transparent alpha included.
  EXPECT_EQ(icon->rgba[7], 128);

  // The file declares 100000 by 100000 pixels and is refused by the 1024 limit.
  const std::string huge_svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='100000' height='100000'/>";
  // The text's bytes as a JSON array, the form taken for image data.
  const json bomb(std::vector<uint8_t>(huge_svg.begin(), huge_svg.end()));
  struct Case {
    json icon;
    std::string error;
  };
  // 2x2 pixels at four bytes each need 16; 5000 is outside 1 to 1024; four bytes that are no
  // readable image; a relative path; an absolute path that does not exist.
  const std::vector<Case> cases = {
      {{{"width", 2}, {"height", 2}, {"rgba", json::array({1, 2, 3})}},
       "icon `rgba` holds 3 bytes; 2x2 pixels take 16"},
      {{{"width", 5000}, {"height", 1}, {"rgba", json::array()}},
       "icon `width` must be a whole number from 1 to 1024"},
      {bomb, "the icon is larger than 1024x1024 pixels"},
      {json::array({1, 2, 3, 4}), "the icon is not an image this program can read"},
      {"relative.png", "an icon path must be absolute"},
      {"/nonexistent/icon.png", "cannot read the icon /nonexistent/icon.png"},
  };
  for (const auto& c : cases) {
    const json reply = call("set_icon", {{"rid", item["rid"]}, {"icon", c.icon}});
    ASSERT_TRUE(reply.contains("err")) << reply.dump();
    // Only the start is compared, so a message may carry detail after it.
    EXPECT_TRUE(reply["err"].get<std::string>().starts_with(c.error)) << reply["err"];
  }
  // Null clears the icon.
  EXPECT_EQ(call("set_icon", {{"rid", item["rid"]}, {"icon", nullptr}}), json({{"ok", nullptr}}));
}

// Items made inline by `new` were resources the page never learnt of, and closing the menu left
// them behind: a page making and closing menus in a loop filled its window's table.
TEST_F(MenuService, ClosingMenusInALoopNeverFillsTheWindow) {
  const json options{
      {"items",
       json::array(
           {{{"id", "open"}, {"text", "Open"}},
            {{"kind", "CheckMenuItem"}, {"text", "Wrap"}, {"checked", true}},
            {{"item", "Separator"}},
            {{"text", "More"},
             {"items", json::array({{{"text", "Deep"}},
                                    {{"text", "Deeper"},
                                     {"items", json::array({{{"id", "deepest"},
                                                             {"text", "Deepest"}}})}}})}}})}};
  // Three levels of inline items; closing the probe must also free the deepest one.
  const uint64_t probe = make("Menu", options);
  const uint64_t deepest = rid_in(probe, "deepest");
  ASSERT_EQ(close(probe), json({{"ok", nullptr}}));
  EXPECT_FALSE(alive(deepest));

  // 5000 make-and-close rounds; each must succeed and the window must end with no menu resources,
  // so inline items never pile up.
  for (int round = 0; round < 5000; ++round) {
    const json made = call("new", {{"kind", "Menu"}, {"options", options}});
    ASSERT_TRUE(made.contains("ok")) << "round " << round << ": " << made.dump();
    ASSERT_EQ(close(made["ok"]["rid"]), json({{"ok", nullptr}})) << "round " << round;
  }
  EXPECT_EQ((*menu_store(*app))->count("main"), 0u);
  // Creation still works after the loop.
  EXPECT_TRUE(call("new", {{"kind", "Menu"}, {"options", options}}).contains("ok"));
}

// A menu holding a submenu made inline (with an item inside) and an item the page made itself:
// closing the menu takes the inline ones and leaves the page's own, which goes when the page
// closes it.
TEST_F(MenuService, AClosedMenuLeavesWhatThePageHolds) {
  // Made by the page, then referenced by rid inside the menu.
  const uint64_t own = make("MenuItem", {{"id", "own"}, {"text", "Own"}});
  const uint64_t menu =
      make("Menu",
           {{"items", json::array({own,
                                   {{"id", "sub"},
                                    {"text", "Sub"},
                                    {"items", json::array({{{"id", "in"}, {"text", "In"}}})}}})}});
  // Inline items have resource ids too, found by id through the menu.
  const uint64_t sub = rid_in(menu, "sub"), inner = rid_in(menu, "in");
  ASSERT_EQ(close(menu), json({{"ok", nullptr}}));
  EXPECT_FALSE(alive(menu));
  EXPECT_FALSE(alive(sub));
  EXPECT_FALSE(alive(inner));
  // The page's own item survives its menu's close.
  EXPECT_EQ(call("text", {{"rid", own}}), json({{"ok", "Own"}}));
  ASSERT_EQ(close(own), json({{"ok", nullptr}}));
  EXPECT_FALSE(alive(own));
  // Nothing is left once the page closes its own item.
  EXPECT_EQ((*menu_store(*app))->count("main"), 0u);
}

// What else keeps an inline submenu (and the item inside it) once its menu is closed, and what
// lets it go.
TEST_F(MenuService, AnInlineSubmenuStaysWhileSomethingElseHoldsIt) {
  // Each case names a holder, a step that makes it hold the inline submenu and a step that lets
  // go.
  struct Case {
    const char* holder;
    std::function<void(uint64_t menu, uint64_t sub)> hold;
    std::function<void(uint64_t menu, uint64_t sub)> release;
  };
  // Shared by the first case's two steps, so release closes the menu that hold made.
  uint64_t other = 0;
  const std::vector<Case> cases = {
      {"another menu",
       [&](uint64_t, uint64_t sub) {
         other = make("Menu");
         ASSERT_EQ(call("append", {{"rid", other}, {"items", sub}}), json({{"ok", nullptr}}));
       },
       [&](uint64_t, uint64_t) {
         ASSERT_EQ(close(other), json({{"ok", nullptr}}));
       }},
      {"the menu bar",
       [&](uint64_t menu, uint64_t) {
         ASSERT_EQ(call("set_as_app_menu", {{"rid", menu}}), json({{"ok", nullptr}}));
       },
       [&](uint64_t menu, uint64_t) {
         // Putting another menu on the bar answers with the menu it replaced and ends the bar's
         // hold on it.
         EXPECT_EQ(call("set_as_app_menu", {{"rid", make("Menu")}})["ok"]["rid"], menu);
       }},
      {"the page, given it by remove_at",
       [&](uint64_t menu, uint64_t sub) {
         // remove_at hands the submenu to the page as a resource it now holds.
         EXPECT_EQ(call("remove_at", {{"rid", menu}, {"position", 0}})["ok"]["rid"], sub);
       },
       [&](uint64_t, uint64_t sub) {
         ASSERT_EQ(close(sub), json({{"ok", nullptr}}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    const uint64_t menu = make(
        "Menu",
        {{"items", json::array({{{"id", "sub"},
                                 {"text", "Sub"},
                                 {"items", json::array({{{"id", "in"}, {"text", "In"}}})}}})}});
    const uint64_t sub = rid_in(menu, "sub"), inner = rid_in(menu, "in");
    c.hold(menu, sub);
    ASSERT_EQ(close(menu), json({{"ok", nullptr}}));
    // The menu is closed, but the holder keeps the submenu, and with it the item inside.
    EXPECT_TRUE(alive(sub));
    EXPECT_EQ(call("text", {{"rid", inner}}), json({{"ok", "In"}}));
    c.release(menu, sub);
    // Once released, nothing holds them and both are freed.
    EXPECT_FALSE(alive(sub));
    EXPECT_FALSE(alive(inner));
  }
}

// A menu the page closed while it is the menu bar still works there: its items are resources
// until the bar shows another menu.
TEST_F(MenuService, AClosedMenuBarStillReachesThePage) {
  listen();
  const uint64_t menu = make(
      "Menu",
      {{"items", json::array({{{"text", "Tools"},
                               {"items", json::array({{{"id", "run"}, {"text", "Run"}}})}}})}});
  const uint64_t run = rid_in(menu, "run");
  ASSERT_EQ(call("set_as_app_menu", {{"rid", menu}}), json({{"ok", nullptr}}));
  // Closed while it is the bar; its item stays a resource, so the click still reaches the page
  // with its rid.
  ASSERT_EQ(close(menu), json({{"ok", nullptr}}));
  app->user_choose_menu_item(native(run));
  ASSERT_TRUE(app->iterate_until([&] { return !clicks().empty(); }));
  EXPECT_EQ(clicks(), (std::vector<json>{{{"id", "run"}, {"rid", run}}}));
}

}  // namespace
}  // namespace vemo::host::builtins
