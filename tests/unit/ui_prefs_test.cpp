#include "native_prefs/ui_prefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::native_prefs {
namespace {

using nlohmann::json;
using test::read_file;
using test::TempDir;
using test::write_file;

class UiPrefs : public ::testing::Test {
 protected:
  TempDir home;
  std::unique_ptr<host::headless::HeadlessApp> app = test::make_headless_app(home.path());
  std::filesystem::path file = home.path() / ".local/share/app.vemo.agent/ui-prefs.json";
};

TEST_F(UiPrefs, WritesSortedTwoSpaceJsonWithoutTrailingNewline) {
  write_file(file, R"({"theme":"dark","zeta":[1,2],"serverPort":1})");
  remember_server_port(*app, 38471);
  EXPECT_EQ(
      read_file(file),
      "{\n  \"serverPort\": 38471,\n  \"theme\": \"dark\",\n  \"zeta\": [\n    1,\n    2\n  ]\n}");
}

TEST_F(UiPrefs, UnreadableDocumentsReadAsEmptyAndAreReplacedOnWrite) {
  const std::vector<std::string> documents = {
      "{not json", "null", "[1,2]", "\"dark\"", "42", "true", std::string("{\"theme\":\"\xff\"}"),
      ""};
  for (const auto& document : documents) {
    SCOPED_TRACE(document);
    write_file(file, document);
    const json read = read_ui_prefs(*app);
    if (document == "null" || document == "[1,2]" || document == "\"dark\"" || document == "42" ||
        document == "true") {
      EXPECT_EQ(read, json::parse(document));  // valid JSON is returned unchanged
    } else {
      EXPECT_EQ(read, json::object());
    }
    ASSERT_TRUE(update_ui_pref(*app, "theme", "light"));
    EXPECT_EQ(read_file(file), "{\n  \"theme\": \"light\"\n}");
  }
}

TEST_F(UiPrefs, MissingFileAndUnknownHomeReadAsEmpty) {
  EXPECT_EQ(read_ui_prefs(*app), json::object());
  TempDir other;
  auto homeless = test::make_headless_app(other.path(), {}, {.env = {{"HOME", ""}}});
  EXPECT_EQ(read_ui_prefs(*homeless), json::object());
  auto written = write_ui_prefs(*homeless, json::object());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "unknown path");
}

TEST_F(UiPrefs, ThemeWordsAreExact) {
  EXPECT_EQ(normalize_theme("dark"), "dark");
  EXPECT_EQ(normalize_theme("light"), "light");
  for (const char* other : {"Dark", " dark", "dark ", "", "system", "LIGHT"}) {
    EXPECT_EQ(normalize_theme(other), std::nullopt) << other;
  }
}

TEST_F(UiPrefs, FailedWriteKeepsTheOldFileWhole) {
  write_file(file, R"({"theme":"dark","serverPort":40000})");
  // A document the writer cannot serialise (invalid UTF-8 in a string) must not touch the file.
  auto failed = update_ui_pref(*app, "note", std::string("\xff"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(read_file(file), R"({"theme":"dark","serverPort":40000})");
  // A folder that cannot be written: the error carries the OS wording, the file stays.
  ASSERT_EQ(chmod(file.parent_path().c_str(), 0500), 0);
  if (geteuid() != 0) {
    auto denied = update_ui_pref(*app, "theme", "light");
    ASSERT_FALSE(denied);
    EXPECT_NE(denied.error().find("(os error 13)"), std::string::npos) << denied.error();
    EXPECT_EQ(read_file(file), R"({"theme":"dark","serverPort":40000})");
  }
  chmod(file.parent_path().c_str(), 0700);
  // No temporary file is left behind either way.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(file.parent_path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(UiPrefs, ParentFolderThatIsAFileGivesAnOsError) {
  write_file(home.path() / ".local/share/app.vemo.agent", "plain file");
  auto failed = update_ui_pref(*app, "theme", "dark");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
}

}  // namespace
}  // namespace vemo::native_prefs
