// Status icons of the real program, seen by a stand-in status-area watcher on a private session
// bus: the page's icon registers as a StatusNotifierItem with its properties, its changes arrive
// as signals, its menu is served over dbusmenu and a host's clicks reach the page; the icon goes
// away when the page removes it and when the program exits.
#include <gtest/gtest.h>
#include <signal.h>

#include "base/glib_ptr.h"
#include "support/notification_server.h"
#include "support/page_program.h"
#include "support/status_watcher.h"

namespace vemo::test {
namespace {

using nlohmann::json;

std::string string_property(const FakeStatusWatcher& watcher, const StatusItem& item,
                            const std::string& name) {
  base::GVariantPtr value(watcher.item_property(item, name));
  return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)
             ? g_variant_get_string(value.get(), nullptr)
             : "<none>";
}

// Polls for up to 10s for an entry of the form "bus path SignalName" in the watcher's record of
// signals.
bool saw(const FakeStatusWatcher& watcher, const std::string& entry) {
  return wait_until(
      [&] {
        auto seen = watcher.signals_seen();
        return std::find(seen.begin(), seen.end(), entry) != seen.end();
      },
      10s);
}

// Where the item serves its menu, read as a host reads it.
std::string menu_path(const FakeStatusWatcher& watcher, const StatusItem& item) {
  // Falls back to "/" when the item gives no object path, so GetLayout is still called and fails
  // there.
  base::GVariantPtr value(watcher.item_property(item, "Menu"));
  return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)
             ? g_variant_get_string(value.get(), nullptr)
             : "/";
}

// The dbusmenu id of the entry labelled `label` among the top level of the item's menu.
int32_t menu_entry(const FakeStatusWatcher& watcher, const StatusItem& item,
                   const std::string& label) {
  // GetLayout(parentId 0, recursionDepth -1, no property names): `none` is an empty
  // null-terminated array for "^as".
  const char* none[] = {nullptr};
  base::GVariantPtr reply(watcher.call(item.bus, menu_path(watcher, item), "com.canonical.dbusmenu",
                                       "GetLayout", g_variant_new("(ii^as)", 0, -1, none)));
  // A failed call reads the same as an entry that is not found.
  if (!reply) return -1;
  // The reply is (u(ia{sv}av)): child 1 is the root layout, and the root's child 2 is its array of
  // boxed children.
  base::GVariantPtr layout(g_variant_get_child_value(reply.get(), 1));
  base::GVariantPtr children(g_variant_get_child_value(layout.get(), 2));
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    base::GVariantPtr boxed(g_variant_get_child_value(children.get(), i));
    base::GVariantPtr child(g_variant_get_variant(boxed.get()));
    int32_t id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child.get(), 0, "i", &id);
    // "@a{sv}" hands back a reference that must be released, which happens below before any
    // return.
    g_variant_get_child(child.get(), 1, "@a{sv}", &props);
    const char* text = nullptr;
    // An entry with no "label", or with a different one, is not a match; -1 is returned when no
    // top-level entry matches.
    const bool match = g_variant_lookup(props, "label", "&s", &text) && label == text;
    g_variant_unref(props);
    if (match) return id;
  }
  return -1;
}

TEST(TrayPage, IconRegistersChangesServesItsMenuAndGoesAway) {
  PrivateSessionBus bus;
  FakeStatusWatcher watcher(bus.address());
  ASSERT_TRUE(watcher.ready());
  PageProgram program;
  ASSERT_TRUE(program.started()) << program.app().output();
  // Each listener reports once it is registered, so the clicks below cannot arrive before the page
  // is listening.
  program.page_runs(
      "['vemo://menu-item', 'vemo://tray-event'].forEach(function (name) {"
      "  vemoDesktop.listen(name, function (e) {"
      "    report({event: name, payload: e.payload});"
      "  }).then(function () { report({event: 'listening ' + name}); });"
      "});");
  ASSERT_TRUE(program.wait_report("listening vemo://menu-item"));
  ASSERT_TRUE(program.wait_report("listening vemo://tray-event"));

  // The Predefined "Copy" item is included so that the test can later check that it is left out of
  // the tray's menu.
  const json menu = program.call(
      "plugin:menu|new",
      {{"kind", "Menu"},
       {"options",
        {{"items", json::array({{{"id", "show"}, {"text", "Show"}},
                                {{"kind", "CheckMenuItem"}, {"id", "mute"}, {"text", "Mute"}},
                                {{"kind", "Predefined"}, {"item", "Copy"}}})}}}});
  ASSERT_TRUE(menu.contains("ok")) << menu.dump();
  json options = {{"id", "main-tray"},
                  {"title", "Agent"},
                  {"tooltip", "Idle"},
                  {"menu", menu["ok"]["rid"]},
                  {"showMenuOnLeftClick", false}};
  // One RGBA pixel (10, 20, 30, 40); the IconPixmap check below expects it as 0x28, 0x0a, 0x14,
  // 0x1e, that is (40, 10, 20, 30), with alpha moved to the front.
  options["icon"] = {{"width", 1}, {"height", 1}, {"rgba", json::array({10, 20, 30, 40})}};
  const json made = program.call("plugin:tray|new", {{"options", options}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  const uint64_t rid = made["ok"]["rid"];
  EXPECT_EQ(made["ok"]["id"], "main-tray");

  // Registration on the bus happens some time after plugin:tray|new returns, so it is polled.
  ASSERT_TRUE(wait_until([&] { return !watcher.registered().empty(); }, 10s))
      << program.app().output();
  const StatusItem item = watcher.registered().front();
  EXPECT_TRUE(item.path.starts_with("/StatusNotifierItem/")) << item.path;
  // The prefix of every signal entry this item produces, as `saw` matches them.
  const std::string from = item.bus + " " + item.path;
  EXPECT_EQ(string_property(watcher, item, "Id"), "main-tray");
  EXPECT_EQ(string_property(watcher, item, "Title"), "Agent");
  EXPECT_EQ(string_property(watcher, item, "Status"), "Active");
  {
    base::GVariantPtr pixmaps(watcher.item_property(item, "IconPixmap"));
    ASSERT_TRUE(pixmaps);
    base::GCharPtr printed(g_variant_print(pixmaps.get(), FALSE));
    EXPECT_STREQ(printed.get(), "[(1, 1, [0x28, 0x0a, 0x14, 0x1e])]");
    base::GVariantPtr tooltip(watcher.item_property(item, "ToolTip"));
    ASSERT_TRUE(tooltip);
    const char* text = nullptr;
    // ToolTip is (icon name, pixmaps, title, description); child 2 is the title, which carries the
    // tooltip text.
    g_variant_get_child(tooltip.get(), 2, "&s", &text);
    EXPECT_STREQ(text, "Idle");
    base::GVariantPtr is_menu(watcher.item_property(item, "ItemIsMenu"));
    ASSERT_TRUE(is_menu);
    // Expected false, matching showMenuOnLeftClick: false; the Activate call below tests the left
    // click.
    EXPECT_FALSE(g_variant_get_boolean(is_menu.get()));
  }

  // Changes arrive as the protocol's signals, and the properties follow.
  EXPECT_EQ(program.call("plugin:tray|set_title", {{"rid", rid}, {"title", "Busy"}}),
            json({{"ok", nullptr}}));
  EXPECT_TRUE(saw(watcher, from + " NewTitle"));
  EXPECT_EQ(string_property(watcher, item, "Title"), "Busy");
  EXPECT_EQ(program.call("plugin:tray|set_visible", {{"rid", rid}, {"visible", false}}),
            json({{"ok", nullptr}}));
  EXPECT_TRUE(saw(watcher, from + " NewStatus"));
  // Hiding the icon becomes the protocol's "Passive" status, not an unregistration.
  EXPECT_EQ(string_property(watcher, item, "Status"), "Passive");
  EXPECT_EQ(program.call("plugin:tray|set_icon_as_template", {{"rid", rid}, {"asTemplate", true}}),
            json({{"err",
                   "template icons are not supported on this platform: status-area hosts show an "
                   "icon's own colours"}}));

  // A host's left click and a click in the menu reach the page.
  const base::GVariantPtr activated(watcher.call(item.bus, item.path, "org.kde.StatusNotifierItem",
                                                 "Activate", g_variant_new("(ii)", 12, 34)));
  auto click = program.wait_report("vemo://tray-event", 1, 10s);
  ASSERT_TRUE(click);
  // The position is the x and y passed to Activate, 12 and 34.
  EXPECT_EQ((*click)["payload"], json({{"id", "main-tray"},
                                       {"rid", rid},
                                       {"type", "Click"},
                                       {"button", "Left"},
                                       {"position", {{"x", 12}, {"y", 34}}}}));
  const int32_t mute = menu_entry(watcher, item, "Mute");
  // A real dbusmenu id is positive; 0 is the root and -1 means not found.
  ASSERT_GT(mute, 0);
  EXPECT_EQ(menu_entry(watcher, item, "Copy"), -1) << "window-only entries stay out";
  // Event(id, "clicked", data, timestamp): the data is an int32 0 in a variant and the timestamp
  // is 0.
  const base::GVariantPtr clicked(
      watcher.call(item.bus, menu_path(watcher, item), "com.canonical.dbusmenu", "Event",
                   g_variant_new("(isvu)", mute, "clicked", g_variant_new_int32(0), 0u)));
  auto chosen = program.wait_report("vemo://menu-item", 1, 10s);
  ASSERT_TRUE(chosen);
  // The check item starts unchecked, so one click reports it as checked; its "rid" is the same id
  // the menu served.
  EXPECT_EQ((*chosen)["payload"], json({{"id", "mute"}, {"rid", mute}, {"checked", true}}));

  // Removed by the page: the last icon takes the connection, and so its items, off the bus; a
  // second icon goes when the program exits.
  EXPECT_EQ(program.call("plugin:tray|remove_by_id", {{"id", "main-tray"}}),
            json({{"ok", nullptr}}));
  // Removing the last icon takes the program's bus connection away, which the watcher sees as that
  // bus name being gone.
  EXPECT_TRUE(wait_until([&] { return watcher.gone(item.bus); }, 10s));
  // Once the icon is removed, a lookup by its id answers with ok null, not an error.
  EXPECT_EQ(program.call("plugin:tray|get_by_id", {{"id", "main-tray"}}), json({{"ok", nullptr}}));
  // A second icon with only an id is enough to register a second item.
  ASSERT_TRUE(program.call("plugin:tray|new", {{"options", {{"id", "second"}}}}).contains("ok"));
  ASSERT_TRUE(wait_until([&] { return watcher.registered().size() == 2; }, 10s));
  const StatusItem second = watcher.registered().back();
  program.app().signal(SIGTERM);
  // The icon that was never removed must go with the program's exit.
  ASSERT_TRUE(program.app().wait_exit(20s));
  EXPECT_TRUE(wait_until([&] { return watcher.gone(second.bus); }, 10s));
}

}  // namespace
}  // namespace vemo::test
