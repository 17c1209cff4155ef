#include "logging/fatal_hook.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "base/thread_name.h"
#include "host/paths.h"
#include "logging/desktop_log.h"
#include "support/temp_dir.h"

namespace vemo::logging {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Fatal errors end the process, so each case runs in a death-test child; the record is then read
// from the log folder the child wrote to.
class FatalHook : public ::testing::Test {
 protected:
  void SetUp() override {
    // Forked children share this fixture's folder; a re-executed child would make its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string home = dir.path().string();
    paths = std::make_unique<host::PathService>("app.vemo.agent", [home](std::string_view name) {
      return name == "HOME" ? std::optional<std::string>(home) : std::nullopt;
    });
  }

  // Runs `cause` in a child that has logged one line and installed the hook behind a previous
  // hook that prints a marker; expects status 101 and returns the last record of the log.
  std::string record_of(const std::function<void()>& cause, bool log_first = true) {
    EXPECT_EXIT(
        {
          base::mark_main_thread();
          base::set_fatal_hook([](const base::FatalInfo& info) {
            std::fprintf(stderr, "previous hook: %s\n", info.message.value_or("<no text>").c_str());
          });
          if (log_first) desktop_log(*paths, "startup");
          install_fatal_hook();
          cause();
        },
        ::testing::ExitedWithCode(101), "previous hook: ");
    const std::string text = test::read_file(log_folder() / "desktop.log");
    const auto at = text.rfind("PANIC ");
    return at == std::string::npos ? std::string() : text.substr(at);
  }

  // The folder the child writes to: the process-wide cell is set once, possibly by an earlier
  // test in this process.
  fs::path log_folder() const {
    return remembered_log_folder().value_or(dir.path() / ".local/share/app.vemo.agent/logs");
  }

  TempDir dir;
  std::unique_ptr<host::PathService> paths;
};

TEST_F(FatalHook, RecordsThreadLocationAndMessage) {
  struct Case {
    const char* name;
    std::function<void()> cause;
    std::string expected_prefix;
  };
  const Case cases[] = {
      {"fatal on the main thread", [] { base::fatal("boom"); },
       "PANIC v0.8.9 on thread 'main' at "},
      {"named thread",
       [] {
         std::thread([] {
           base::name_this_thread("server-monitor");
           base::fatal("monitor broke");
         }).join();
       },
       "PANIC v0.8.9 on thread 'server-monitor' at "},
      {"unnamed thread, uncaught exception",
       [] { std::thread([] { throw std::runtime_error("worker broke"); }).join(); },
       "PANIC v0.8.9 on thread '<unnamed>' at unknown location: worker broke\n"},
      {"textless payload", [] { std::thread([] { throw 42; }).join(); },
       "PANIC v0.8.9 on thread '<unnamed>' at unknown location: non-string panic payload\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string record = record_of(c.cause);
    EXPECT_TRUE(record.starts_with(c.expected_prefix)) << record;
    // A stack trace follows on continuation lines.
    EXPECT_NE(record.find("\n  "), std::string::npos) << record;
  }
  const std::string located = record_of([] { base::fatal("boom"); });
  EXPECT_NE(located.find("fatal_hook_test.cpp:"), std::string::npos) << located;
  EXPECT_NE(located.find(": boom\n"), std::string::npos) << located;
  // A failed expectation is located where it was expected, not inside the helper.
  const std::string expected = record_of(
      [] { (void)base::expect(Result<int>(fail("no entropy")), "failed to create an id"); });
  EXPECT_NE(expected.find("fatal_hook_test.cpp:"), std::string::npos) << expected;
  EXPECT_NE(expected.find(": failed to create an id: no entropy\n"), std::string::npos) << expected;
}

TEST_F(FatalHook, BeforeTheFirstLogLineNothingIsRecordedButThePreviousHookRuns) {
  if (remembered_log_folder()) GTEST_SKIP() << "an earlier test in this process logged already";
  EXPECT_EQ(record_of([] { base::fatal("too early"); }, /*log_first=*/false), "");
  EXPECT_FALSE(fs::exists(log_folder() / "desktop.log"));
}

TEST(FatalRecord, Format) {
  base::FatalInfo info{std::nullopt, std::nullopt};
  EXPECT_EQ(format_fatal_record("main", info, "  0: frame"),
            "PANIC v0.8.9 on thread 'main' at unknown location: non-string panic payload\n  0: "
            "frame");
}

}  // namespace
}  // namespace vemo::logging
