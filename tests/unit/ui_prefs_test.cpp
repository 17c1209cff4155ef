/*
 * Tests for the UI preferences file, ui-prefs.json in the data folder under the headless app's
 * home. load_ui_prefs and parse_ui_prefs read a theme and a server port, and take each one only
 * when it has exactly the expected form. remember_server_port and store_theme rewrite the file as
 * sorted, two-space JSON. Every other member keeps its exact text, and the write goes through
 * symbolic links. New files follow the umask, while replaced files keep their mode. Reading
 * refuses anything that is not a regular file of at most 1 MiB, and it must never block on a FIFO.
 * Each test gets a fresh temporary home.
 */
#include "native_prefs/ui_prefs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "native_prefs/theme.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::native_prefs {
namespace {

namespace fs = std::filesystem;
using host::Theme;
using test::read_file;
using test::TempDir;
using test::write_file;

// home is declared first because the app initializer reads home.path(). file is the path every
// test reads and writes.
class UiPrefsFile : public ::testing::Test {
 protected:
  TempDir home;
  std::unique_ptr<host::headless::HeadlessApp> app = test::make_headless_app(home.path());
  fs::path data = home.path() / ".local/share/app.vemo.agent";
  fs::path file = data / "ui-prefs.json";
};

// Other members are kept, serverPort is replaced, keys are sorted, and the document has no
// trailing newline.
TEST_F(UiPrefsFile, WritesSortedTwoSpaceJsonWithoutTrailingNewline) {
  write_file(file, R"({"theme":"dark","zeta":[1,2],"serverPort":1})");
  remember_server_port(*app, 38471);
  EXPECT_EQ(
      read_file(file),
      "{\n  \"serverPort\": 38471,\n  \"theme\": \"dark\",\n  \"zeta\": [\n    1,\n    2\n  ]\n}");
  EXPECT_EQ(load_ui_prefs(*app), (UiPrefs{Theme::Dark, 38471}));
}

TEST_F(UiPrefsFile, MembersOfTheWrongTypeAreAbsent) {
  struct Case {
    const char* document;
    UiPrefs expected;
  };
  // Only the exact words "light" and "dark" count, and only integers from 1 to 65535. 0, 65536,
  // -80, -0, 4100.0, 4.1e3, a string and a 30-digit number are all dropped. A top-level array or a
  // truncated document gives an empty result.
  const Case cases[] = {
      {R"({"theme": "light", "serverPort": 65535})", {Theme::Light, 65535}},
      {R"({"theme": "dark", "serverPort": 1})", {Theme::Dark, 1}},
      {R"({"theme": "Dark", "serverPort": 0})", {}},
      {R"({"theme": " dark", "serverPort": 65536})", {}},
      {R"({"theme": ["dark"], "serverPort": -80})", {}},
      {R"({"theme": null, "serverPort": 4100.0})", {}},
      {R"({"serverPort": 4.1e3})", {}},
      {R"({"serverPort": "4100"})", {}},
      {R"({"serverPort": -0})", {}},
      {R"({"serverPort": 123456789012345678901234567890})", {}},
      // The last of a repeated member counts.
      {R"({"theme": "light", "theme": "dark", "serverPort": 9, "serverPort": 10})",
       {Theme::Dark, 10}},
      {R"([{"theme": "dark"}])", {}},
      {R"({"theme": "dark")", {}},
  };
  // The text parser and the file loader must agree on every case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(parse_ui_prefs(c.document), c.expected);
    write_file(file, c.document);
    EXPECT_EQ(load_ui_prefs(*app), c.expected);
  }
}

TEST_F(UiPrefsFile, UnreadableDocumentsAreReplacedOnWrite) {
  // Not an object, broken, holding disallowed bytes, empty, or nested 200 deep: each one reads as
  // empty. A store then writes a fresh document instead of failing.
  const std::vector<std::string> documents = {"{not json",
                                              "null",
                                              "[1,2]",
                                              "\"dark\"",
                                              "42",
                                              "true",
                                              std::string("{\"theme\":\"\xff\"}"),
                                              "",
                                              std::string(200, '[') + std::string(200, ']')};
  for (const auto& document : documents) {
    SCOPED_TRACE(document);
    write_file(file, document);
    EXPECT_EQ(load_ui_prefs(*app), UiPrefs{});
    ASSERT_TRUE(store_theme(*app, Theme::Light));
    EXPECT_EQ(read_file(file), "{\n  \"theme\": \"light\"\n}");
  }
}

// No file reads as empty. With HOME empty, no path can be formed: reading is still empty, but a
// write fails with "unknown path".
TEST_F(UiPrefsFile, MissingFileAndUnknownHomeReadAsEmpty) {
  EXPECT_EQ(load_ui_prefs(*app), UiPrefs{});
  TempDir other;
  auto homeless = test::make_headless_app(other.path(), {}, {.env = {{"HOME", ""}}});
  EXPECT_EQ(load_ui_prefs(*homeless), UiPrefs{});
  auto written = store_theme(*homeless, Theme::Dark);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "unknown path");
}

// Theme words match exactly, with no case folding or trimming, and theme_word round-trips through
// normalize_theme.
TEST(ThemeWords, AreExactBothWays) {
  EXPECT_EQ(normalize_theme("dark"), Theme::Dark);
  EXPECT_EQ(normalize_theme("light"), Theme::Light);
  for (const char* other : {"Dark", " dark", "dark ", "", "system", "LIGHT"}) {
    EXPECT_EQ(normalize_theme(other), std::nullopt) << other;
  }
  for (Theme theme : {Theme::Light, Theme::Dark}) {
    EXPECT_EQ(normalize_theme(theme_word(theme)), theme);
  }
}

TEST_F(UiPrefsFile, OtherMembersStayExactlyAsTheyWere) {
  // Numbers no double holds, written as their author wrote them; strings with escapes; nesting.
  write_file(
      file,
      R"({"big": 123456789012345678901234567890, "theme": "light",)"
      R"( "frac": 0.1000000000000000055511151231257827, "huge": 1E400, "neg": -0,)"
      R"( "nested": {"b": [1.50, 2e-7, {}], "a": []}, "text": "tab\t\u00e9 \ud83d\ude00 \u0001 \/"})");
  remember_server_port(*app, 4100);
  EXPECT_EQ(read_file(file), R"({
  "big": 123456789012345678901234567890,
  "frac": 0.1000000000000000055511151231257827,
  "huge": 1E400,
  "neg": -0,
  "nested": {
    "a": [],
    "b": [
      1.50,
      2e-7,
      {}
    ]
  },
  "serverPort": 4100,
  "text": "tab\t)"
                             "\xC3\xA9 \xF0\x9F\x98\x80 \\u0001 /"
                             R"(",
  "theme": "light"
})");
  // And again: a document the writer wrote comes back unchanged but for the one member.
  const std::string before = read_file(file);
  // Storing the theme already present leaves the file byte for byte the same.
  ASSERT_TRUE(store_theme(*app, Theme::Light));
  EXPECT_EQ(read_file(file), before);
}

TEST_F(UiPrefsFile, WritesGoThroughSymbolicLinksToTheirTarget) {
  struct Case {
    const char* name;
    // Makes `file` a link (possibly through others) and returns the file that holds the content.
    std::function<fs::path(const fs::path& dotfiles)> link;
  };
  // A relative link resolves from the link's folder. From .local/share/app.vemo.agent, three ".."
  // steps reach home, so the target is home/dotfiles/prefs.json.
  const Case cases[] = {
      {"absolute link",
       [&](const fs::path& dotfiles) {
         fs::create_symlink(dotfiles / "prefs.json", file);
         return dotfiles / "prefs.json";
       }},
      {"relative link",
       [&](const fs::path&) {
         fs::create_symlink("../../../dotfiles/prefs.json", file);
         return home.path() / "dotfiles/prefs.json";
       }},
      {"chain of two links",
       [&](const fs::path& dotfiles) {
         fs::create_symlink("prefs.json", dotfiles / "middle.json");
         fs::create_symlink(dotfiles / "middle.json", file);
         return dotfiles / "prefs.json";
       }},
  };
  const fs::path dotfiles = home.path() / "dotfiles";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no link and a fresh dotfiles folder.
    fs::remove_all(dotfiles);
    fs::remove(file);
    fs::create_directories(data);
    write_file(dotfiles / "prefs.json", R"({"theme": "dark", "mine": true})");
    ::chmod((dotfiles / "prefs.json").c_str(), 0640);
    const fs::path target = c.link(dotfiles);

    EXPECT_EQ(load_ui_prefs(*app).theme, Theme::Dark);
    remember_server_port(*app, 4200);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(read_file(target),
              "{\n  \"mine\": true,\n  \"serverPort\": 4200,\n  \"theme\": \"dark\"\n}");
    EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0640));
    // Nothing is left beside the link or the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1);
  }

  // A link whose target does not exist yet: the target is created, the link stays.
  fs::remove_all(dotfiles);
  fs::create_directories(dotfiles);
  fs::remove(file);
  fs::create_symlink(dotfiles / "new.json", file);
  ASSERT_TRUE(store_theme(*app, Theme::Light));
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(read_file(dotfiles / "new.json"), "{\n  \"theme\": \"light\"\n}");

  // A loop of links cannot be written through and is left alone.
  fs::remove(file);
  // A link to itself. On Linux, error 40 is the error for too many levels of symbolic links, and
  // the link is left in place.
  fs::create_symlink(file, file);
  auto looped = store_theme(*app, Theme::Dark);
  ASSERT_FALSE(looped);
  EXPECT_NE(looped.error().find("(os error 40)"), std::string::npos) << looped.error();
  EXPECT_TRUE(fs::is_symlink(file));
}

TEST_F(UiPrefsFile, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
  // A new file gets 0666 & ~mask, so mask 027 gives 0640. The umask is restored, and the returned
  // value shows the write did not change it.
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{027}}) {
    SCOPED_TRACE(mask);
    fs::remove(file);
    const mode_t saved = ::umask(mask);
    remember_server_port(*app, 4300);
    const mode_t after = ::umask(saved);
    EXPECT_EQ(after, mask);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  }
  ::chmod(file.c_str(), 0604);
  ASSERT_TRUE(store_theme(*app, Theme::Dark));
  EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0604));
}

// Building the text fails only when the new value cannot be serialized. With no existing text, it
// starts from an empty object.
TEST_F(UiPrefsFile, MemberUpdateFailsOnlyOnTextThatCannotBeWritten) {
  auto failed =
      ui_prefs_with_member(R"({"theme":"dark"})", "note", base::PrefValue::string("\xff"));
  ASSERT_FALSE(failed);
  auto from_nothing = ui_prefs_with_member(std::nullopt, "serverPort", base::PrefValue::integer(7));
  ASSERT_TRUE(from_nothing);
  EXPECT_EQ(*from_nothing, "{\n  \"serverPort\": 7\n}");
}

TEST_F(UiPrefsFile, FailedWriteKeepsTheOldFileWhole) {
  write_file(file, R"({"theme":"dark","serverPort":40000})");
  // A folder that cannot be written: the error carries the OS wording, the file stays.
  ASSERT_EQ(chmod(data.c_str(), 0500), 0);
  // Root ignores the folder's mode, so the check runs only for other users.
  if (geteuid() != 0) {
    auto denied = store_theme(*app, Theme::Light);
    ASSERT_FALSE(denied);
    EXPECT_NE(denied.error().find("(os error 13)"), std::string::npos) << denied.error();
    EXPECT_EQ(read_file(file), R"({"theme":"dark","serverPort":40000})");
  }
  chmod(data.c_str(), 0700);
  // After the mode is restored, the folder holds only the file, with nothing left over from the
  // failed write.
  EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1);
}

TEST_F(UiPrefsFile, ParentFolderThatIsAFileGivesAnOsError) {
  // The data folder's path is a plain file, so the preferences file cannot be placed inside it.
  write_file(data, "plain file");
  auto failed = store_theme(*app, Theme::Dark);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
}

// Runs `check` in a child process as an unprivileged user, so that file permissions apply even
// when the tests run as root; true when it returned true.
bool as_unprivileged_user(const std::function<bool()>& check) {
  // Only root drops to uid and gid 65534, and the child exits 2 if that fails. _exit keeps the
  // child from running the parent's exit handlers. The result is true only for a normal exit with
  // status 0.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reading must never wait on a FIFO's writer. Should it ever, this opens the writing end after
// a generous while so that the test fails instead of hanging.
class FifoGuard {
 public:
  // The thread checks done_ every 100 ms for up to 300 rounds, about 30 s. If the read has still
  // not finished, it sets unblocked_ and opens the FIFO's writing end without blocking, which
  // releases a reader stuck in open.
  explicit FifoGuard(fs::path fifo)
      : fifo_(std::move(fifo)), thread_([this] {
          for (int i = 0; i < 300 && !done_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
          if (done_) return;
          unblocked_ = true;
          const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
        }) {}
  // Setting done_ lets the thread stop within one 100 ms sleep, and join waits for it before the
  // FIFO is removed.
  ~FifoGuard() {
    done_ = true;
    thread_.join();
  }
  bool had_to_unblock() const { return unblocked_; }

 private:
  fs::path fifo_;
  std::atomic<bool> done_{false};
  std::atomic<bool> unblocked_{false};
  std::thread thread_;
};

TEST_F(UiPrefsFile, OnlyRegularFilesOfASaneSizeAreRead) {
  enum class Write { Refused, ThroughLink, Replaced };
  struct Case {
    const char* name;
    std::function<void()> make;
    UiPrefs read;
    Write write;
  };
  const fs::path outside = home.path() / "outside.json";
  // A FIFO, a link to /dev/zero and a folder are neither read nor written. The document is 17
  // bytes, so the first padded case is exactly 1048576 bytes and is read, while the second is
  // 1048577 and is not. The sparse 2 GiB file reads as empty and is replaced on write.
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, {}, Write::Refused},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, {}, Write::Refused},
      {"folder", [&] { fs::create_directories(file / "inside"); }, {}, Write::Refused},
      {"sparse file of 2 GiB",
       [&] {
         write_file(file, R"({"theme": "dark"})");
         fs::resize_file(file, uintmax_t{2} << 30);
       },
       {},
       Write::Replaced},
      {"link to a regular file",
       [&] {
         write_file(outside, R"({"theme": "dark", "serverPort": 4000})");
         fs::create_symlink(outside, file);
       },
       {Theme::Dark, 4000},
       Write::ThroughLink},
      {"1 MiB of white space around a document",
       [&] { write_file(file, R"({"theme": "dark"})" + std::string(1024 * 1024 - 17, ' ')); },
       {Theme::Dark, std::nullopt},
       Write::Replaced},
      {"a byte more than 1 MiB",
       [&] { write_file(file, R"({"theme": "dark"})" + std::string(1024 * 1024 - 16, ' ')); },
       {},
       Write::Replaced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty data folder and no outside file.
    fs::remove_all(data);
    fs::remove(outside);
    fs::create_directories(data);
    c.make();
    {
      // Scoped so the guard's thread is joined before the write below.
      FifoGuard guard(file);
      EXPECT_EQ(load_ui_prefs(*app), c.read);
      EXPECT_FALSE(guard.had_to_unblock());
    }
    // Recorded before the write so a refused write can be shown to leave the file's kind
    // unchanged.
    const auto type = fs::symlink_status(file).type();
    auto written = store_theme(*app, Theme::Light);
    switch (c.write) {
      case Write::Refused:
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().find("is not a regular file"), std::string::npos)
            << written.error();
        EXPECT_EQ(fs::symlink_status(file).type(), type);
        break;
      case Write::ThroughLink:
        ASSERT_TRUE(written) << written.error();
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(load_ui_prefs(*app), (UiPrefs{Theme::Light, 4000}));
        break;
      case Write::Replaced:
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(read_file(file), "{\n  \"theme\": \"light\"\n}");
        break;
    }
  }
  // /dev/zero must be a character device, so the link case really points to a non-regular file.
  struct stat zero {};
  ASSERT_EQ(::stat("/dev/zero", &zero), 0);
  EXPECT_TRUE(S_ISCHR(zero.st_mode));

  // A file its owner may not read counts as unreadable too.
  fs::remove_all(data);
  write_file(file, R"({"theme": "dark"})");
  // Makes every folder from data up to home traversable, so the unprivileged child can reach the
  // file.
  for (fs::path p = file.parent_path(); p != home.path().parent_path(); p = p.parent_path()) {
    ::chmod(p.c_str(), 0755);
  }
  ::chmod(file.c_str(), 0644);
  const UiPrefs dark{Theme::Dark, std::nullopt};
  ASSERT_TRUE(as_unprivileged_user([&] { return load_ui_prefs(*app) == dark; }));
  ::chmod(file.c_str(), 0);
  EXPECT_TRUE(as_unprivileged_user([&] { return load_ui_prefs(*app) == UiPrefs{}; }));
}

}  // namespace
}  // namespace vemo::native_prefs
