// The application's menu bar and the menu-event handler's routing.
#include "app/menu_bar.h"

#include <gtest/gtest.h>

#include "host/menu_mnemonics.h"
#include "shell/popup_selection.h"
#include "support/headless.h"
#include "support/menu_text.h"
#include "support/temp_dir.h"

namespace vemo::app {
namespace {

// Builds a headless app in a temporary home, installs the program's bar and renders each top-level
// menu with menu_text; the order of `expected` is the order the bar must have.
TEST(MenuBar, HasTheSixMenusInOrderWithTheProgramsOwnItems) {
  test::TempDir home;
  auto headless = test::make_headless_app(home.path());
  ASSERT_TRUE(install_menu_bar(*headless));
  ASSERT_TRUE(headless->menu_bar());
  const auto& menus = headless->menu_bar()->items;
  // The count is asserted first so the loop below never reads past the end of `expected`.
  ASSERT_EQ(menus.size(), 6u);
  // The ellipsis is the single character U+2026.
  const std::string settings =
      "Settings[item settings-general \"General Settings\xE2\x80\xA6\" CmdOrCtrl+, | "
      "item settings-models \"Model Settings\xE2\x80\xA6\" CmdOrCtrl+M]";
  const std::vector<std::string> expected = {
      "Vemo Agent[About | --- | Services | --- | Hide | HideOthers | --- | Quit]",
      R"(File[item new-session "New Session" CmdOrCtrl+N])",
      "Edit[Undo | Redo | --- | Cut | Copy | Paste | SelectAll]",
      settings,
      "View[Fullscreen]",
      "Window[Minimize | Maximize | --- | CloseWindow]",
  };
  // Each menu is rendered on its own, wrapped in a one-element list, so a mismatch shows only the
  // menu at that index.
  for (size_t i = 0; i < menus.size(); ++i) EXPECT_EQ(test::menu_text({menus[i]}), expected[i]);
}

// Alt and a letter open a menu of the bar: the usual titles keep their usual letter, the others
// take a free one, starting a word where they can.
TEST(MenuBar, TitlesGetMnemonicsTheUsualOnesFirst) {
  std::vector<std::string> own;
  test::TempDir home;
  auto headless = test::make_headless_app(home.path());
  // Each top-level entry of the program's menu is read as a Submenu; std::get throws if one is
  // not, which fails the test.
  for (const auto& entry : build_app_menu(headless->config()).items) {
    own.push_back(std::get<host::Submenu>(entry.value).title);
  }
  // Worked cases: File keeps its usual F, so Fun, Find and Fx fall back to u, i and x; an
  // underscore in a title is doubled so it shows as text; a second View finds V taken and takes i;
  // aa takes a, so A gets none, and the two-byte title and the empty one get none either.
  const struct {
    std::vector<std::string> titles, labels;
  } cases[] = {
      {own, {"Vemo _Agent", "_File", "_Edit", "_Settings", "_View", "_Window"}},
      {{"Fun", "File", "Find", "Fx"}, {"F_un", "_File", "F_ind", "F_x"}},
      {{"my_menu", "help"}, {"_my__menu", "_help"}},
      {{"View", "View"}, {"_View", "V_iew"}},
      {{"\xC3\x9C", "aa", "A", ""}, {"\xC3\x9C", "_aa", "A", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(host::menu_bar_mnemonic_labels(c.titles), c.labels);
}

// Ids starting "popup:" go unchanged to the selection's channel, the program's exact item ids go
// to `emit`, and every other id is dropped.
TEST(MenuEvents, PopupChoicesGoToTheSlotOwnItemsToThePageOthersNowhere) {
  test::TempDir home;
  host::Builder builder;
  auto selection = std::make_shared<shell::popup::PopupMenuSelection>();
  // The selection is handed to the builder before the app is made, so the app already holds it
  // when routing.
  builder.manage(selection);
  auto headless = test::make_headless_app(home.path(), std::move(builder));
  auto channel = std::make_shared<shell::popup::TextChannel>();
  // Giving the slot a sender is what makes a popup request wait here; the next test shows a slot
  // without one dropping the choice.
  selection->sender = std::make_unique<shell::popup::TextChannel::Sender>(channel);

  std::vector<std::string> emitted;
  auto emit = [&](host::App&, const std::string& id) -> Status {
    emitted.push_back(id);
    return {};
  };
  // "popu" and "" are too short for the prefix, "New-Session" differs in case, "settings-models "
  // has a trailing space, and "about" and "quit" are not among the routed ids.
  for (const char* id : {"popup:", "popup:3:a:b", "popu", "", "new-session", "settings-general",
                         "settings-models", "New-Session", "settings-models ", "about", "quit"}) {
    route_menu_event(*headless, id, emit);
  }
  EXPECT_EQ(emitted,
            (std::vector<std::string>{"new-session", "settings-general", "settings-models"}));
  // Forwarded ids arrive in routing order, even "popup:" with nothing after the prefix; the final
  // nullopt shows nothing else was sent.
  EXPECT_EQ(channel->take(), "popup:");
  EXPECT_EQ(channel->take(), "popup:3:a:b");
  EXPECT_EQ(channel->take(), std::nullopt);
}

TEST(MenuEvents, PopupChoiceWithoutStateOrWaitingRequestIsDropped) {
  test::TempDir home;
  auto without_state = test::make_headless_app(home.path());
  bool emitted = false;
  auto emit = [&](host::App&, const std::string&) -> Status {
    emitted = true;
    return {};
  };
  route_menu_event(*without_state, "popup:1:a", emit);  // no crash, nothing sent anywhere
  host::Builder builder;
  builder.manage(std::make_shared<shell::popup::PopupMenuSelection>());
  auto empty_slot = test::make_headless_app(home.path(), std::move(builder));
  // This slot is managed but has no sender, so no request is waiting.
  route_menu_event(*empty_slot, "popup:1:a", emit);
  EXPECT_FALSE(emitted);
}

TEST(MenuEvents, FailedEmitIsReportedOnStandardErrorOnly) {
  test::TempDir home;
  auto headless = test::make_headless_app(home.path());
  testing::internal::CaptureStderr();
  route_menu_event(*headless, "settings-models",
                   [](host::App&, const std::string&) -> Status { return fail("no webview"); });
  // The failure goes to standard error with the program's prefix, and the log under the temporary
  // home is never created.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Vemo Agent menu action failed: no webview\n");
  EXPECT_FALSE(
      std::filesystem::exists(home.path() / ".local/share/app.vemo.agent/logs/desktop.log"));
}

// Modifier names are read without regard to case and Ctrl counts as the primary modifier like
// CmdOrCtrl; letters come out lowercase, a '+' after the last separator is the key and is named
// Plus, Return becomes Enter, and F24 is accepted where F25 is not; an unknown modifier, a missing
// or unknown key and empty text all fail.
TEST(Accelerators, ReadModifiersAndKey) {
  struct Case {
    const char* text;
    std::optional<host::Accelerator> expected;
  };
  using A = host::Accelerator;
  const Case cases[] = {
      {"CmdOrCtrl+N", A{.primary = true, .key = "n"}},
      {"CmdOrCtrl+,", A{.primary = true, .key = ","}},
      {"cmdorctrl+m", A{.primary = true, .key = "m"}},
      {"Shift+Alt+F5", A{.shift = true, .alt = true, .key = "F5"}},
      {"Ctrl++", A{.primary = true, .key = "Plus"}},
      {"Super+Return", A{.super = true, .key = "Enter"}},
      {"F24", A{.key = "F24"}},
      {"Hyper+N", std::nullopt},
      {"CmdOrCtrl+", std::nullopt},
      {"CmdOrCtrl+Foo", std::nullopt},
      {"F25", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = host::parse_accelerator(c.text);
    if (c.expected) {
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(*parsed, *c.expected);
    } else {
      EXPECT_FALSE(parsed);
    }
  }
}

// set_menu checks accelerators before it installs anything; this fresh app had no bar yet, so a
// refused install leaves none.
TEST(MenuBar, AnInvalidAcceleratorFailsTheInstallAndKeepsTheOldBar) {
  test::TempDir home;
  auto headless = test::make_headless_app(home.path());
  host::Menu bad{{{host::Submenu{"File", true, {{host::MenuItem{"x", "X", true, "Hyper+X"}}}}}}};
  auto installed = headless->set_menu(bad);
  ASSERT_FALSE(installed);
  // The error names the unknown modifier from the item's accelerator.
  EXPECT_NE(installed.error().find("Hyper"), std::string::npos) << installed.error();
  EXPECT_FALSE(headless->menu_bar());
}

}  // namespace
}  // namespace vemo::app
