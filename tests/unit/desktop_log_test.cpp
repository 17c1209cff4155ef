#include "logging/desktop_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "base/unique_fd.h"
#include "base/utc_time.h"
#include "host/paths.h"
#include "support/temp_dir.h"

namespace vemo::logging {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

TEST(UtcTimestamp, FormatsMillisecondsInUtc) {
  struct Case {
    uint64_t millis;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1709251199999, "2024-02-29T23:59:59.999Z"},  // truncated, never rounded into March
      {1709251200000, "2024-03-01T00:00:00.000Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},   // a leap day of a 400-year era
      {4107542400000, "2100-03-01T00:00:00.000Z"},  // 2100 has no leap day
      {1741338303042, "2025-03-07T09:05:03.042Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
      {253402300800000, "10000-01-01T00:00:00.000Z"},  // at least four digits, more when needed
  };
  for (const auto& c : cases) EXPECT_EQ(base::utc_timestamp(c.millis), c.text) << c.millis;
}

class DesktopLog : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path folder = dir.path() / "logs" / "nested";
  fs::path file = folder / "desktop.log";
};

TEST_F(DesktopLog, CreatesFolderAndAppendsTimestampedLines) {
  append_log_line(folder, "first");
  append_log_line(folder, "server start failed: boom\nserver.log tail:\nline one");
  const std::string text = read_file(file);
  // "YYYY-MM-DDTHH:MM:SS.mmmZ first\n" then a message whose continuation lines carry no stamp.
  ASSERT_GT(text.size(), 25u);
  EXPECT_EQ(text.substr(23, 8), "Z first\n");
  const std::string second = text.substr(text.find('\n') + 1);
  EXPECT_EQ(second.substr(23), "Z server start failed: boom\nserver.log tail:\nline one\n");
}

TEST_F(DesktopLog, RotatesOnlyPastTheThreshold) {
  fs::create_directories(folder);
  for (uint64_t size : {kRotationThreshold, kRotationThreshold + 1}) {
    SCOPED_TRACE(size);
    write_file(folder / "desktop.log.1", "older generation");
    write_file(file, std::string(size, 'x'));
    append_log_line(folder, "next");
    if (size == kRotationThreshold) {
      EXPECT_EQ(fs::file_size(file), size + 30);  // appended in place
      EXPECT_EQ(read_file(folder / "desktop.log.1"), "older generation");
    } else {
      EXPECT_EQ(fs::file_size(folder / "desktop.log.1"), size);  // replaced the older one
      EXPECT_EQ(read_file(file).substr(23), "Z next\n");
    }
  }
}

TEST_F(DesktopLog, FailuresStaySilent) {
  // The log folder is a plain file: nothing is written, nothing thrown.
  write_file(dir.path() / "plain", "not a folder");
  append_log_line(dir.path() / "plain", "dropped");
  EXPECT_EQ(read_file(dir.path() / "plain"), "not a folder");

  // An unknown home: the path service cannot form the folder and the call does nothing.
  host::PathService homeless("app.vemo.agent", [](std::string_view) { return std::nullopt; });
  desktop_log(homeless, "dropped too");

  // A folder without write permission (root ignores permissions, so only check as a user).
  fs::create_directories(folder);
  chmod(folder.c_str(), 0500);
  append_log_line(folder, "denied");
  if (geteuid() != 0) {
    EXPECT_FALSE(fs::exists(file));
  }
  chmod(folder.c_str(), 0700);

  // A FIFO in the log's place, with and without a reader: the line is dropped at once, where the
  // open used to wait for a reader for ever; a reader gets nothing.
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  append_log_line(folder, "not into a FIFO");
  base::UniqueFd reader(::open(file.c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader);
  append_log_line(folder, "not into a FIFO either");
  char byte;
  EXPECT_LE(::read(reader.get(), &byte, 1), 0);
  EXPECT_TRUE(fs::is_fifo(file));
}

TEST_F(DesktopLog, LogFolderFailuresNameTheFolder) {
  const std::string home = dir.path().string();
  host::PathService paths("app.vemo.agent", [home](std::string_view name) {
    return name == "HOME" ? std::optional<std::string>(home) : std::nullopt;
  });
  const fs::path logs = dir.path() / ".local/share/app.vemo.agent/logs";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* os_error;  // empty: the folder is made
  };
  const Case cases[] = {
      {"missing", [] {}, ""},
      {"already there", [] {}, ""},
      {"a file in the folder's place",
       [&] {
         fs::remove_all(logs);
         write_file(logs, "file");
       },
       "(os error 20)"},
      {"a file in a parent's place",
       [&] {
         fs::remove_all(dir.path() / ".local");
         write_file(dir.path() / ".local/share", "file");
       },
       "(os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto folder = ensure_log_folder(paths);
    if (*c.os_error == '\0') {
      ASSERT_TRUE(folder) << folder.error();
      EXPECT_EQ(*folder, logs);
      EXPECT_TRUE(fs::is_directory(logs));
    } else {
      ASSERT_FALSE(folder);
      // The path first, then the OS wording the rest of the program uses.
      EXPECT_TRUE(folder.error().starts_with(logs.string() + ": ")) << folder.error();
      EXPECT_TRUE(folder.error().ends_with(c.os_error)) << folder.error();
    }
  }
  host::PathService homeless("app.vemo.agent", [](std::string_view) { return std::nullopt; });
  auto none = ensure_log_folder(homeless);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "unknown path");
}

TEST_F(DesktopLog, FirstResolvedFolderIsRememberedForTheFatalHook) {
  host::PathService homeless("app.vemo.agent", [](std::string_view) { return std::nullopt; });
  desktop_log(homeless, "unresolved");
  // Earlier tests in this binary may have resolved a folder already; either way the cell
  // never changes once set.
  const auto before = remembered_log_folder();
  const std::string home = dir.path().string();
  host::PathService paths("app.vemo.agent", [home](std::string_view name) {
    return name == "HOME" ? std::optional<std::string>(home) : std::nullopt;
  });
  desktop_log(paths, "resolved");
  const fs::path expected = dir.path() / ".local/share/app.vemo.agent/logs";
  EXPECT_TRUE(fs::exists(expected / "desktop.log"));
  EXPECT_EQ(remembered_log_folder(), before ? *before : expected);
  TempDir other;
  const std::string other_home = other.path().string();
  host::PathService later("app.vemo.agent", [other_home](std::string_view name) {
    return name == "HOME" ? std::optional<std::string>(other_home) : std::nullopt;
  });
  desktop_log(later, "later");
  EXPECT_EQ(remembered_log_folder(), before ? *before : expected);
}

}  // namespace
}  // namespace vemo::logging
