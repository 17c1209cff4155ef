// Reading what the page bridge posts: its shape, and lone surrogates, which JSON.stringify writes
// as escapes and which must reach the command as U+FFFD rather than sink the whole message.
#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "host/bridge_script.h"

namespace vemo::host::bridge {
namespace {

using nlohmann::json;

TEST(BridgeMessage, ReadsUrlCommandAndArgumentsAndRefusesOtherShapes) {
  auto m = read_message(R"(["http://127.0.0.1:1/a?b#c","open_path",{"path":5}])");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->url, "http://127.0.0.1:1/a?b#c");
  EXPECT_EQ(m->command, "open_path");
  EXPECT_EQ(m->args, json({{"path", 5}}));
  for (const char* text : {R"(["u","c"])", R"(["u","c",{},1])", R"(["u",5,{}])", R"([1,"c",{}])",
                           R"({"url":"u","command":"c","args":{}})", R"(["u","c",{})", "",
                           "[\"u\",\"c\",{\"a\":\"\xed\xa0\x80\"}]"}) {
    EXPECT_FALSE(read_message(text)) << text;
  }
  // Read strictly: the reason reaches the page.
  EXPECT_EQ(read_message(R"(["u","c",{"path":"/a","path":"/b"}])").error(),
            "member `path` given twice");
  std::string deep = std::string(300, '[') + std::string(300, ']');
  EXPECT_FALSE(read_message(R"(["u","c",)" + deep + "]"));
  deep = std::string(200, '[') + std::string(200, ']');
  EXPECT_TRUE(read_message(R"(["u","c",)" + deep + "]"));
}

TEST(BridgeMessage, LoneSurrogateEscapesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    const char* escaped;  // the argument's JSON string, between the quotes
    std::string read;
  } cases[] = {
      {R"(\ud800)", r},
      {R"(\uDFFF)", r},
      {R"(a\ud800b)", "a" + r + "b"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},  // a pair stays a pair
      {R"(\ud83d\ud83d\ude00)", r + "\xF0\x9F\x98\x80"},
      {R"(\ude00\ud83d)", r + r},
      {R"(\ud800\u0041)", r + "A"},
      {R"(\\ud800)", "\\ud800"},  // an escaped backslash, then plain text
      {R"(\"\ud800)", "\"" + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    const std::string text = std::string(R"(["u","c",{"k":")") + c.escaped + R"(","\ud800":1}])";
    auto m = read_message(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->args["k"], c.read);
    EXPECT_TRUE(m->args.contains(r));  // in member names too
  }
}

// A reply is written with its members in the order its command promises, at every depth, the
// members it does not name after them in key order; without an order, in key order.
TEST(BridgeMessage, ReplyTextListsMembersInTheCommandsOrder) {
  constexpr std::array<std::string_view, 3> order = {"name", "path", "isDefault"};
  const json entries = json::array({{{"isDefault", true}, {"name", "A"}, {"path", "/a"}},
                                    {{"path", "/b\xff"},
                                     {"name", "B"},
                                     {"isDefault", false},
                                     {"extra", {{"z", 1}, {"name", 2}}}}});
  const struct {
    Reply reply;
    const char* text;
  } cases[] = {
      {{true, entries, order},
       R"([1,[{"name":"A","path":"/a","isDefault":true},)"
       R"({"name":"B","path":"/b)"
       "\xEF\xBF\xBD"
       R"(","isDefault":false,"extra":{"name":2,"z":1}}]])"},
      {{true, entries, {}},
       R"([1,[{"isDefault":true,"name":"A","path":"/a"},)"
       R"({"extra":{"name":2,"z":1},"isDefault":false,"name":"B","path":"/b)"
       "\xEF\xBF\xBD"
       R"("}]])"},
      {{true, json{{"path", "/p"}, {"other", nullptr}}, order},
       R"([1,{"path":"/p","other":null}])"},
      {{true, nullptr, order}, "[1,null]"},
      {{false, json("no"), order}, R"([0,"no"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_text(c.reply), c.text);
}

}  // namespace
}  // namespace vemo::host::bridge
