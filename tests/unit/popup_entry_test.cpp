// The page's popup-menu description: what it may say, what it must say, and the native entries
// that come of it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/popup.h"
#include "support/headless.h"
#include "support/menu_text.h"
#include "support/temp_dir.h"

namespace vemo::shell::popup {
namespace {

struct Case {
  const char* items;     // the JSON text of "items"
  const char* expected;  // the native menu (test::menu_text) or, after "error: ", the message
};

class PopupEntries : public ::testing::Test {
 protected:
  std::string outcome(std::string_view text) {
    auto entries = read_popup_entries(text);
    if (!entries) return "error: " + entries.error();
    auto built = build_popup_items(*app, 7, *entries);
    if (!built) return "build error: " + built.error();
    return test::menu_text(*built);
  }

  test::TempDir home;
  std::unique_ptr<host::headless::HeadlessApp> app = test::make_headless_app(home.path());
};

TEST_F(PopupEntries, EachKindBecomesItsNativeEntry) {
  const Case cases[] = {
      {R"([{"kind":"item","id":"rename","text":"Rename","enabled":true},{"kind":"separator"},
           {"kind":"item","id":"delete","text":"Delete","enabled":false}])",
       R"(item popup:7:rename "Rename" | --- | item popup:7:delete "Delete" (off))"},
      // "checked" present makes a check item; null or absent a plain one.
      {R"([{"kind":"item","id":"a","text":"A","enabled":true,"checked":true},
           {"kind":"item","id":"b","text":"B","enabled":false,"checked":false},
           {"kind":"item","id":"c","text":"C","enabled":true,"checked":null}])",
       R"(check popup:7:a "A" on | check popup:7:b "B" off (off) | item popup:7:c "C")"},
      // Submenus nest to any depth and carry the same nonce.
      {R"([{"kind":"submenu","text":"More","enabled":true,"items":[
             {"kind":"item","id":"x","text":"X","enabled":true},
             {"kind":"submenu","text":"Deeper","enabled":false,"items":[
               {"kind":"item","id":"y:z","text":"Y","enabled":true}]}]}])",
       R"(More[item popup:7:x "X" | Deeper[item popup:7:y:z "Y"] (off)])"},
      // Predefined names match exactly; anything else is left out without an error.
      {R"([{"kind":"predefined","item":"Copy"},{"kind":"predefined","item":"copy"},
           {"kind":"predefined","item":"SelectAll","text":"Everything"},
           {"kind":"predefined","item":"Paste","text":null},{"kind":"predefined","item":"Quit"},
           {"kind":"predefined","item":"Cut"},{"kind":"predefined","item":"Undo"},
           {"kind":"predefined","item":"Redo"}])",
       R"(Copy | SelectAll "Everything" | Paste | Cut | Undo | Redo)"},
      // Members a kind does not read are ignored.
      {R"([{"kind":"separator","text":5},{"kind":"item","id":"i","text":"I","enabled":true,
            "icon":"x","kind2":"submenu"}])",
       R"(--- | item popup:7:i "I")"},
      {"[]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    EXPECT_EQ(outcome(c.items), c.expected);
  }
}

TEST_F(PopupEntries, MalformedDescriptionsNameTheMemberOrKind) {
  const Case cases[] = {
      {R"([{"kind":"item","id":"a","text":"A"}])", "error: items[0]: missing member `enabled`"},
      {R"([{"kind":"item","text":"A","enabled":true}])", "error: items[0]: missing member `id`"},
      {R"([{"kind":"separator"},{"kind":"submenu","text":"S","items":[]}])",
       "error: items[1]: missing member `enabled`"},
      {R"([{"kind":"submenu","text":"S","enabled":true}])",
       "error: items[0]: missing member `items`"},
      {R"([{"kind":"predefined","text":"Copy"}])", "error: items[0]: missing member `item`"},
      {R"([{"id":"a","text":"A","enabled":true}])", "error: items[0]: missing member `kind`"},
      {R"([{"kind":"Item","id":"a","text":"A","enabled":true}])",
       "error: items[0]: unknown kind `Item`, expected one of `item`, `separator`, `submenu`, "
       "`predefined`"},
      {R"([{"kind":7}])", "error: items[0].kind: expected a string, found a number"},
      {R"([{"kind":"item","id":"a","text":"A","enabled":"true"}])",
       "error: items[0].enabled: expected a boolean, found a string"},
      {R"([{"kind":"item","id":1,"text":"A","enabled":true}])",
       "error: items[0].id: expected a string, found a number"},
      {R"([{"kind":"item","id":"a","text":"A","enabled":true,"checked":"yes"}])",
       "error: items[0].checked: expected a boolean, found a string"},
      {R"([{"kind":"predefined","item":"Copy","text":1}])",
       "error: items[0].text: expected a string, found a number"},
      {R"([{"kind":"submenu","text":"S","enabled":true,"items":[{"kind":"separator"},
             {"kind":"item","id":"a","enabled":true}]}])",
       "error: items[0].items[1]: missing member `text`"},
      {R"([{"kind":"submenu","text":"S","enabled":true,"items":{}}])",
       "error: items[0].items: expected an array, found an object"},
      {R"(["separator"])", "error: items[0]: expected an object, found a string"},
      {R"({"kind":"separator"})", "error: items: expected an array, found an object"},
      // A member given twice is an error, however deep, even with equal values.
      {R"([{"kind":"item","id":"a","id":"b","text":"A","enabled":true}])",
       "error: member `id` given twice"},
      {R"([{"kind":"submenu","text":"S","enabled":true,"items":[
             {"kind":"separator","kind":"separator"}]}])",
       "error: member `kind` given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    EXPECT_EQ(outcome(c.items), c.expected);
  }
}

TEST(ShowPopupMenuArgs, ReadsItemsThenAtAndNamesTheFailingKey) {
  const char* kItem = R"({"kind":"item","id":"a","text":"A","enabled":true})";
  struct ArgsCase {
    std::string args;
    std::string expected;  // "N items at X,Y", "N items" or the error
  };
  const ArgsCase cases[] = {
      {fmt::format(R"({{"items":[{}]}})", kItem), "1 items"},
      {fmt::format(R"({{"items":[{}],"at":null,"extra":1}})", kItem), "1 items"},
      {fmt::format(R"({{"items":[{0},{0}],"at":{{"x":10,"y":20.5}}}})", kItem),
       "2 items at 10,20.5"},
      {R"({"at":{"x":1,"y":2}})",
       "invalid args `items` for command `show_popup_menu`: command show_popup_menu missing "
       "required key items"},
      {R"({"items":null})",
       "invalid args `items` for command `show_popup_menu`: items: expected an array, found null"},
      {R"({"items":[],"at":{"x":1}})",
       "invalid args `at` for command `show_popup_menu`: at: missing member `y`"},
      {R"({"items":[],"at":{"x":"1","y":2}})",
       "invalid args `at` for command `show_popup_menu`: at.x: expected a number, found a string"},
      {R"({"items":[],"at":[1,2]})",
       "invalid args `at` for command `show_popup_menu`: at: expected an object, found an array"},
      // "items" is read first: its failure wins over one of "at".
      {R"({"items":[{"kind":"nope"}],"at":5})",
       "invalid args `items` for command `show_popup_menu`: items[0]: unknown kind `nope`, "
       "expected one of `item`, `separator`, `submenu`, `predefined`"},
      {R"({"items":[],"items":[]})",
       "invalid args `items` for command `show_popup_menu`: member `items` given twice"},
      {R"({"items":[],"at":{"x":1,"x":2,"y":3}})",
       "invalid args `at` for command `show_popup_menu`: member `x` given twice"},
      // Keys the command does not read may repeat.
      {R"({"items":[],"other":{"a":1,"a":2}})", "0 items"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto args = read_show_popup_menu_args_text(c.args);
    std::string got;
    if (!args) {
      got = args.error();
    } else {
      got = fmt::format("{} items", args->items.size());
      if (args->at) got += fmt::format(" at {},{}", args->at->x, args->at->y);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(ShowPopupMenuArgs, MalformedTextIsAnArgumentError) {
  auto args = read_show_popup_menu_args_text(R"({"items":[)");
  ASSERT_FALSE(args);
  EXPECT_TRUE(args.error().starts_with("invalid args `items` for command `show_popup_menu`: "))
      << args.error();
}

}  // namespace
}  // namespace vemo::shell::popup
