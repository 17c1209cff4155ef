// The page's popup-menu description: what it may say, what it must say, what it may not say
// however it is phrased, and the native entries that come of it. Descriptions go the program's
// way: the message text through the strict reader, the arguments through the command's reader.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/popup_args.h"
#include "base/strict_json.h"
#include "shell/popup_items.h"
#include "support/menu_text.h"

namespace vemo::app {
namespace {

using shell::popup::PopupLimits;

struct Case {
  std::string items;     // the JSON text of "items"
  std::string expected;  // the native menu (test::menu_text) or, after "error: ", the message
};

constexpr std::string_view kItemsError = "invalid args `items` for command `show_popup_menu`: ";

Result<ShowPopupMenuArgs> read_args_text(std::string_view text) {
  auto parsed = base::parse_json_strict(text);
  if (!parsed) return fail(parsed.error());
  return read_show_popup_menu_args(*parsed);
}

// The native menu for the description `items`, or the error with the argument's prefix removed.
std::string outcome(std::string_view items) {
  auto args = read_args_text(fmt::format(R"({{"items":{}}})", items));
  if (!args) {
    std::string error = args.error();
    if (error.starts_with(kItemsError)) error.erase(0, kItemsError.size());
    return "error: " + error;
  }
  auto built = shell::popup::build_popup_items(7, args->items);
  if (!built) return "build error: " + built.error();
  return test::menu_text(*built);
}

TEST(PopupEntries, EachKindBecomesItsNativeEntry) {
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
      // Texts are kept as they are, whatever their script.
      {R"([{"kind":"item","id":"\u00e9:\ud83d\ude00","text":"R\u00e9nommer","enabled":true}])",
       "item popup:7:\u00e9:\U0001F600 \"R\u00e9nommer\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    EXPECT_EQ(outcome(c.items), c.expected);
  }
}

TEST(PopupEntries, MalformedDescriptionsNameTheMemberOrKind) {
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
      // A member given twice anywhere makes the whole message unreadable.
      {R"({"items":[],"items":[]})", "member `items` given twice"},
      {R"({"items":[],"at":{"x":1,"x":2,"y":3}})", "member `x` given twice"},
      {R"({"items":[],"other":{"a":1,"a":2}})", "member `a` given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto args = read_args_text(c.args);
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

TEST(ShowPopupMenuArgs, MalformedTextIsRefused) {
  auto args = read_args_text(R"({"items":[)");
  ASSERT_FALSE(args);
  EXPECT_NE(args.error().find("parse error"), std::string::npos) << args.error();
}

std::string nested(size_t levels, std::string_view innermost) {
  std::string text;
  for (size_t i = 1; i < levels; ++i)
    text += R"([{"kind":"submenu","text":"S","enabled":true,"items":)";
  text += innermost;
  for (size_t i = 1; i < levels; ++i) text += "}]";
  return text;
}

std::string flat(size_t entries) {
  std::string text = "[";
  for (size_t i = 0; i < entries; ++i)
    text += std::string(i ? "," : "") + R"({"kind":"separator"})";
  return text + "]";
}

std::string item_with_text(std::string_view text) {
  return fmt::format(R"([{{"kind":"item","id":"a","text":"{}","enabled":true}}])", text);
}

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// What a hostile page might send. Each is refused as an argument error, quickly and without
// building anything; the largest legal descriptions still make a menu.
TEST(PopupEntries, HostileDescriptionsAreRefused) {
  std::string deepest_place = "items";
  for (size_t i = 1; i < PopupLimits::kDepth; ++i) deepest_place += "[0].items";
  const size_t depth = PopupLimits::kDepth;
  const size_t entries = PopupLimits::kEntries;
  const size_t chars = PopupLimits::kTextChars;
  const Case cases[] = {
      {nested(depth, R"([{"kind":"separator"}])"), "ok"},
      {nested(depth + 1, R"([])"),
       fmt::format("error: {}[0].items: submenus nested deeper than {} levels", deepest_place,
                   depth)},
      // About a megabyte of nesting: refused by the reader of the text, long before any level
      // is looked at.
      {nested(10000, R"([])"), "error: nested deeper than 256 levels"},
      {flat(entries), "ok"},
      {flat(entries + 1), fmt::format("error: items: more than {} entries", entries)},
      {flat(10000), fmt::format("error: items: more than {} entries", entries)},
      // Entries count at every level together.
      {fmt::format(
           R"([{{"kind":"separator"}},{{"kind":"submenu","text":"S","enabled":true,"items":{}}}])",
           flat(entries - 1)),
       fmt::format("error: items[1].items: more than {} entries", entries)},
      {item_with_text(repeated("\\u00e9", chars)), "ok"},
      {item_with_text(repeated("x", chars + 1)),
       fmt::format("error: items[0].text: longer than {} characters", chars)},
      {fmt::format(R"([{{"kind":"item","id":"{}","text":"A","enabled":true}}])",
                   repeated("x", 100000)),
       fmt::format("error: items[0].id: longer than {} characters", chars)},
      {item_with_text("a\\u0000b"), "error: items[0].text: contains a NUL character"},
      {R"([{"kind":"predefined","item":"Copy","text":"\u0000"}])",
       "error: items[0].text: contains a NUL character"},
      {R"([{"kind":"item","id":"a","text":"A","enabled":true,"enabled":true}])",
       "error: member `enabled` given twice"},
      {fmt::format(R"([{{"kind":"{}"}}])", repeated("k", 5000)),
       fmt::format("error: items[0]: unknown kind `{}`, expected one of `item`, `separator`, "
                   "`submenu`, `predefined`",
                   repeated("k", 64))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items.substr(0, 120));
    const std::string got = outcome(c.items);
    EXPECT_EQ(got.starts_with("error: ") ? got : "ok", c.expected);
  }
}

}  // namespace
}  // namespace vemo::app
