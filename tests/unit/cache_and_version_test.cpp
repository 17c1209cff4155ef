// Cache clearing with its byte count, the version check that empties the cache after an upgrade,
// and the theme command's refusals, on real folders below a temporary home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/theme_command.h"
#include "native_prefs/cache.h"
#include "native_prefs/last_version.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::native_prefs {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Each test gets a headless app under a temporary home, plus the cache and data folders below that
// home which the assertions expect the code under test to use.
class CacheAndVersion : public ::testing::Test {
 protected:
  TempDir home;
  // Default member initialisers run in declaration order, so home exists before the app is made
  // from its path.
  std::unique_ptr<host::headless::HeadlessApp> app = test::make_headless_app(home.path());
  fs::path cache = home.path() / ".cache/app.vemo.agent";
  fs::path data = home.path() / ".local/share/app.vemo.agent";
};

// Worked count: compile holds 1000 + 234 = 1234 bytes of regular files, and other/c adds 10, so
// clearing reports 1244. The 5000-byte link target and the 77-byte loose file add nothing.
TEST_F(CacheAndVersion, FoldersAreRemovedAndCountedByTheirRegularFiles) {
  write_file(cache / "compile/a.bin", std::string(1000, 'a'));
  write_file(cache / "compile/deep/b.bin", std::string(234, 'b'));
  write_file(cache / "other/c", std::string(10, 'c'));
  // Links inside a folder count 0 and are removed as links: the outside file survives.
  TempDir outside;
  write_file(outside.path() / "big", std::string(5000, 'x'));
  fs::create_symlink(outside.path() / "big", cache / "compile/link-to-big");
  // A plain file directly in the cache folder stays, counted 0.
  write_file(cache / "loose.txt", std::string(77, 'l'));

  EXPECT_EQ(dir_size(cache / "compile"), 1234u);
  // Every subfolder of the cache folder is removed. Plain files at its top level and the folder
  // itself are kept.
  EXPECT_EQ(clear_runtime_caches(*app), 1244u);
  EXPECT_FALSE(fs::exists(cache / "compile"));
  EXPECT_FALSE(fs::exists(cache / "other"));
  EXPECT_TRUE(fs::exists(cache / "loose.txt"));
  EXPECT_TRUE(fs::is_directory(cache));  // the folder itself stays
  EXPECT_EQ(read_file(outside.path() / "big").size(), 5000u);
  // After the clearing, clear_app_cache finds nothing left and answers 0.
  auto reply = clear_app_cache(*app);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, 0);
}

// Links directly in the cache folder are removed without being followed, whether they point to a
// folder, a file or nothing. Plain files there are kept, as the previous test shows.
TEST_F(CacheAndVersion, LinksInTheCacheFolderGoWithoutTouchingOrCountingTheirTargets) {
  TempDir outside;
  write_file(outside.path() / "kept/file", std::string(4096, 'k'));
  write_file(outside.path() / "plain", std::string(10, 'p'));
  fs::create_directories(cache);
  fs::create_directory_symlink(outside.path() / "kept", cache / "folder-link");
  fs::create_symlink(outside.path() / "plain", cache / "file-link");
  fs::create_symlink(outside.path() / "missing", cache / "dangling");

  // Nothing of the targets is freed, so nothing of them is reported.
  EXPECT_EQ(clear_runtime_caches(*app), 0u);
  // The folder is left empty, so even the dangling link was removed.
  EXPECT_TRUE(fs::is_empty(cache));
  EXPECT_EQ(read_file(outside.path() / "kept/file").size(), 4096u);
  EXPECT_EQ(read_file(outside.path() / "plain").size(), 10u);
  // dir_size itself follows a link it is given, but not the links below.
  fs::create_directory_symlink(outside.path() / "kept", cache / "again");
  // Given a link as its root, dir_size follows it and counts the 4096-byte file behind it.
  EXPECT_EQ(dir_size(cache / "again"), 4096u);
}

// Every case with nothing to measure reports 0 instead of an error.
TEST_F(CacheAndVersion, NothingToListCountsZero) {
  EXPECT_EQ(clear_runtime_caches(*app), 0u);  // no cache folder at all
  auto reply = clear_app_cache(*app);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, 0);
  // A missing path measures 0. A regular file passed directly measures 0 in dir_size and is left
  // in place by remove_and_measure, so both act only on folders.
  EXPECT_EQ(dir_size(home.path() / "nowhere"), 0u);
  write_file(home.path() / "file", "12345");
  EXPECT_EQ(dir_size(home.path() / "file"), 0u);
  EXPECT_EQ(remove_and_measure(home.path() / "file"), 0u);
  EXPECT_TRUE(fs::exists(home.path() / "file"));
  TempDir other;
  // With HOME set to an empty string no cache folder is found, and clearing reports 0.
  auto homeless = test::make_headless_app(other.path(), {}, {.env = {{"HOME", ""}}});
  EXPECT_EQ(clear_runtime_caches(*homeless), 0u);
}

// Only bytes that were actually freed are counted: gone.bin's 300 go, and locked/stays.bin's 50
// remain and are not reported.
TEST_F(CacheAndVersion, PartlyRemovableFolderCountsOnlyWhatWent) {
  // Root ignores the folder's mode, so the locked file would be removed and the count would
  // differ.
  if (::geteuid() == 0) GTEST_SKIP() << "root removes read-only folders' contents anyway";
  write_file(cache / "mixed/gone.bin", std::string(300, 'g'));
  write_file(cache / "mixed/locked/stays.bin", std::string(50, 's'));
  ::chmod((cache / "mixed/locked").c_str(), 0500);
  // Mode 0500 lets the locked folder be listed but not changed, so stays.bin cannot be unlinked.
  // The mode is set back to 0700 afterwards so the temporary folder can be cleaned up.
  EXPECT_EQ(remove_and_measure(cache / "mixed"), 300u);
  ::chmod((cache / "mixed/locked").c_str(), 0700);
  EXPECT_TRUE(fs::exists(cache / "mixed/locked/stays.bin"));
}

// Only a JSON object whose "version" member is exactly the string "0.8.9" is taken as the same
// version, and extra members do not matter. A missing file, bad JSON, a number, an array, a
// missing member or a padded string all clear the cache.
TEST_F(CacheAndVersion, VersionCheckClearsUnlessTheExactVersionIsRecorded) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool cleared;
  };
  const Case cases[] = {
      {"missing", std::nullopt, true},
      {"older", R"({"version": "0.8.8"})", true},
      {"newer", R"({"version": "0.9.0"})", true},
      {"number", R"({"version": 89})", true},
      {"not json", "{version", true},
      {"array", R"(["0.8.9"])", true},
      {"no member", R"({"other": "0.8.9"})", true},
      {"padded", R"({"version": " 0.8.9"})", true},
      {"same", R"({"version": "0.8.9", "extra": true})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from no record and a fresh cache file, so no case sees another's leftovers.
    fs::remove(data / "last-version.json");
    if (c.file) write_file(data / "last-version.json", *c.file);
    write_file(cache / "compile/x", "xyz");
    clear_caches_if_version_changed(*app);
    EXPECT_EQ(!fs::exists(cache / "compile/x"), c.cleared);
  }
}

// Recording rewrites the whole file with only "version", pretty-printed with a two-space indent,
// and drops the other members. It creates the data folder when it is missing. Afterwards the
// version check leaves the cache alone.
TEST_F(CacheAndVersion, RecordedVersionReplacesTheFileWithOneMember) {
  write_file(data / "last-version.json", R"({"version": "0.1.0", "other": 1})");
  record_launched_version(*app);
  EXPECT_EQ(read_file(data / "last-version.json"), "{\n  \"version\": \"0.8.9\"\n}");
  fs::remove_all(data);
  record_launched_version(*app);  // creates the folder
  EXPECT_EQ(read_file(data / "last-version.json"), "{\n  \"version\": \"0.8.9\"\n}");
  write_file(cache / "compile/x", "xyz");
  clear_caches_if_version_changed(*app);
  EXPECT_TRUE(fs::exists(cache / "compile/x"));
}

// Only exact lowercase "light" or "dark" are accepted. Other case, surrounding whitespace, a
// newline, "system" and the empty string all get the same 31-character message, and the prefs file
// stays byte for byte as it was.
TEST_F(CacheAndVersion, ThemeCommandRefusesAnythingButExactLightOrDark) {
  write_file(data / "ui-prefs.json", R"({"serverPort": 4100, "theme": "light"})");
  for (const char* theme : {"Dark", "DARK", " dark", "dark ", "dark\n", "system", "", "Light"}) {
    SCOPED_TRACE(theme);
    auto reply = app::set_ui_theme(*app, theme);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "theme must be \"light\" or \"dark\"");
    EXPECT_EQ(reply.error().size(), 31u);
  }
  EXPECT_EQ(read_file(data / "ui-prefs.json"), R"({"serverPort": 4100, "theme": "light"})");
}

TEST_F(CacheAndVersion, ThemeCommandStoresKeepsOtherMembersAndSetsTheMainWindow) {
  // With no file yet, the folder and a file holding only "theme" are created, and the reply's
  // value is null.
  auto reply = app::set_ui_theme(*app, "dark");  // no file yet: folder and file are created
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, nullptr);
  EXPECT_EQ(read_file(data / "ui-prefs.json"), "{\n  \"theme\": \"dark\"\n}");

  write_file(data / "ui-prefs.json", R"({"zeta": [1], "serverPort": 4100, "theme": "dark"})");
  host::WindowOptions options;
  options.label = "main";
  auto window = app->create_window(options);
  ASSERT_TRUE(window);
  ASSERT_TRUE(app::set_ui_theme(*app, "light"));
  // The rewrite keeps the other members and prints keys in sorted order: serverPort, theme, zeta.
  EXPECT_EQ(read_file(data / "ui-prefs.json"),
            "{\n  \"serverPort\": 4100,\n  \"theme\": \"light\",\n  \"zeta\": [\n    1\n  ]\n}");
  // The open "main" window's theme follows each stored value.
  EXPECT_EQ(app->headless_window("main")->theme(), host::Theme::Light);
  ASSERT_TRUE(app::set_ui_theme(*app, "dark"));
  EXPECT_EQ(app->headless_window("main")->theme(), host::Theme::Dark);
}

// The data folder's path is taken by a file, so the write fails. The error carries the operating
// system's error text, and the main window's theme stays unset.
TEST_F(CacheAndVersion, ThemeCommandReportsAFailedWriteAndLeavesTheWindow) {
  host::WindowOptions options;
  options.label = "main";
  ASSERT_TRUE(app->create_window(options));
  // The data folder's place is taken by a file, so nothing can be written below it.
  write_file(data, "in the way");
  auto reply = app::set_ui_theme(*app, "dark");
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().find("(os error "), std::string::npos) << reply.error();
  EXPECT_EQ(app->headless_window("main")->theme(), std::nullopt);
}

}  // namespace
}  // namespace vemo::native_prefs
