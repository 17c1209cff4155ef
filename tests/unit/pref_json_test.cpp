// The JSON reader and writer of the program's small files: strict about what it accepts, and a
// document written back keeps every value exactly.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/pref_json.h"
#include "base/pref_writer.h"

namespace vemo::base {
namespace {

// Gives depth opening brackets followed by as many closing ones, so nested(2) is "[[]]".
// nested(kMaxPrefDepth) is accepted, and one level more is refused.
std::string nested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') +
         std::string(static_cast<size_t>(depth), ']');
}

TEST(PrefJson, RefusesWhatIsNotJson) {
  // Refused inputs include leading zeros, bare or trailing dots, signs and exponents without
  // digits, hex, NaN and Infinity, truncated literals, trailing commas, single quotes, unquoted
  // keys, trailing text, bad or unpaired surrogate escapes, raw control and disallowed bytes in
  // strings, a lone byte-order mark, depth over the limit, and a trailing NUL byte.
  const std::string refused[] = {
      "",
      "  ",
      "01",
      "1.",
      ".5",
      "-",
      "1e",
      "+1",
      "0x10",
      "NaN",
      "Infinity",
      "nul",
      "truex",
      "[1,]",
      "[1 2]",
      "{\"a\":1,}",
      "{'a':1}",
      "{\"a\" 1}",
      "{1:2}",
      "[1] x",
      "\"abc",
      R"("\x")",
      R"("\u12")",
      R"("\ud800")",
      R"("\udc00")",
      R"("\ud800\u0041")",
      "\"\x01\"",
      "\"\xff\"",
      "\"\xed\xa0\x80\"",
      "\"\xc0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\xEF\xBB\xBF",
      nested(kMaxPrefDepth + 1),
      std::string("[1]\0", 4),
  };
  for (const auto& text : refused) {
    EXPECT_FALSE(parse_pref_json(text)) << text;
  }
}

TEST(PrefJson, ReadsAndWritesBackExactly) {
  struct Case {
    std::string text;
    std::string written;
  };
  // A leading byte-order mark and outer white space are accepted. Numbers keep their written text,
  // such as -0.0e+00 and 30 digits. A repeated key keeps its last value, and keys come out sorted.
  // Escapes are decoded and re-escaped only where needed.
  const Case cases[] = {
      {"\xEF\xBB\xBF {} ", "{}"},
      {"[]", "[]"},
      {" -0.0e+00 ", "-0.0e+00"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {R"({"b": 1, "a": 2, "b": 3})", "{\n  \"a\": 2,\n  \"b\": 3\n}"},
      {R"({"é": 1, "z": 2, "A": 3})", "{\n  \"A\": 3,\n  \"z\": 2,\n  \"é\": 1\n}"},
      {R"("\ud83d\ude00 \u00e9 \/ \" \\ \b\f\n\r\t \u0000 \u001f \u007f")",
       "\"\xF0\x9F\x98\x80 \xC3\xA9 / \\\" \\\\ \\b\\f\\n\\r\\t \\u0000 \\u001f \x7F\""},
      {"[true, false, null, [[]], {\"k\": {}}]",
       "[\n  true,\n  false,\n  null,\n  [\n    []\n  ],\n  {\n    \"k\": {}\n  }\n]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_pref_json(c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    auto written = serialize_preferences(*parsed);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, c.written);
    // A second parse of the written text must equal the first parse, so writing loses nothing.
    auto again = parse_pref_json(*written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *parsed);
  }
  EXPECT_TRUE(parse_pref_json(nested(kMaxPrefDepth)));
}

TEST(PrefJson, WritesTheLayoutOfATwoSpaceSortedDump) {
  const auto json = nlohmann::json::parse(R"({"z": [1, -2, 0.5, "x\n"], "a": {"n": null}})");
  auto parsed = parse_pref_json(json.dump());
  ASSERT_TRUE(parsed);
  // The writer's layout matches nlohmann's dump(2) for this document.
  EXPECT_EQ(*serialize_preferences(*parsed), json.dump(2));
  PrefValue bad = PrefValue::object();
  // A string holding these raw bytes makes serialization fail rather than write them, whether
  // nested in an object or at the top level.
  bad.set("bad", PrefValue::string("\xff"));
  EXPECT_FALSE(serialize_preferences(bad));
  EXPECT_FALSE(serialize_preferences(PrefValue::string("\xc3")));
}

}  // namespace
}  // namespace vemo::base
