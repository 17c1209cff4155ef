// The opening commands hand their paths and links to real programs: a recording xdg-open first in
// PATH, and a recording application behind a .desktop file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/command_table.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kPage = "http://127.0.0.1:38471/";

// Each run of a recorder leaves one file: its program name, then its arguments, NUL-separated.
constexpr const char* kRecorder = R"SH(#!/bin/sh
f=$(mktemp "$VEMO_RECORD_DIR/call.XXXXXX")
printf '%s\0' "$(basename "$0")" "$@" > "$f.tmp"
mv "$f.tmp" "$f"
)SH";

class OpenCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin());
    fs::create_directories(records());
    for (const char* name : {"xdg-open", "record-app"}) {
      test::write_file(bin() / name, kRecorder);
      fs::permissions(bin() / name, fs::perms::owner_all);
    }
    setenv("PATH", (bin().string() + ":" + std::getenv("PATH")).c_str(), 1);
    setenv("VEMO_RECORD_DIR", records().c_str(), 1);
    desktop_file = root.path() / "Recorder.desktop";
    test::write_file(desktop_file, "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" +
                                       (bin() / "record-app").string() + " %f\n");
    host::Builder b;
    register_commands(b);
    app = test::make_headless_app(home.path(), std::move(b));
  }

  fs::path bin() const { return root.path() / "bin"; }
  fs::path records() const { return root.path() / "records"; }

  host::Reply call(const std::string& command, json args = json::object()) {
    return app->page_invoke("main", kPage, command, std::move(args));
  }

  // The finished calls recorded so far, each as {program, args...}.
  std::vector<std::vector<std::string>> recorded() const {
    std::vector<std::vector<std::string>> calls;
    for (const auto& entry : fs::directory_iterator(records())) {
      if (entry.path().extension() == ".tmp") continue;
      const std::string text = test::read_file(entry.path());
      if (text.empty()) continue;
      std::vector<std::string> argv;
      size_t start = 0;
      for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        argv.push_back(text.substr(start, end - start));
      }
      calls.push_back(argv);
    }
    return calls;
  }

  // Waits for `count` recorded calls: the commands do not wait for the programs they start.
  std::vector<std::vector<std::string>> await_calls(size_t count) {
    app->iterate_until([&] { return recorded().size() >= count; }, 10'000);
    return recorded();
  }

  void expect_nothing_started() {
    app->iterate_until([] { return false; }, 300);
    EXPECT_TRUE(recorded().empty());
  }

  test::TempDir root;
  test::TempDir home;
  fs::path desktop_file;
  std::unique_ptr<host::headless::HeadlessApp> app;
};

std::string error_of(const host::Reply& reply) {
  EXPECT_FALSE(reply.ok) << reply.value.dump();
  return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
}

TEST_F(OpenCommands, OpenPathPassesAnAwkwardPathAsOneArgument) {
  const fs::path file = root.path() / "a file with spaces, \"quotes\" and 'apostrophes' $HOME";
  test::write_file(file, "x");
  auto reply = call("open_path", json{{"path", file.string()}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_TRUE(reply.value.is_null());
  const auto calls = await_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", file.string()}));
}

TEST_F(OpenCommands, MissingPathsAreRefusedBeforeAnythingStarts) {
  const std::string missing = (root.path() / "no such file").string();
  EXPECT_EQ(error_of(call("open_path", json{{"path", missing}})),
            "Path does not exist: " + missing);
  EXPECT_EQ(error_of(call("reveal_item_in_dir", json{{"path", missing}})),
            "Path does not exist: " + missing);
  EXPECT_EQ(error_of(call("open_path_with", json{{"path", missing}, {"app", "nope"}})),
            "Path does not exist: " + missing);
  expect_nothing_started();
}

TEST_F(OpenCommands, OpenPathWithChecksInOrderThenLaunchesTheDesktopEntry) {
  const fs::path file = root.path() / "report \"final\" v2.txt";
  test::write_file(file, "x");
  const fs::path folder_app = root.path() / "Folder.desktop";
  fs::create_directories(folder_app);
  const fs::path plain = root.path() / "plain.txt";
  test::write_file(plain, "x");
  const std::string missing_app = (root.path() / "missing.desktop").string();
  struct Case {
    std::string path, app, error;
  };
  const std::vector<Case> refused = {
      {"relative/missing", "also wrong", "An absolute path is required"},
      {"", desktop_file.string(), "An absolute path is required"},
      {file.string(), plain.string(), "Not an application bundle: " + plain.string()},
      {file.string(), folder_app.string(), "Not an application bundle: " + folder_app.string()},
      {file.string(), "Recorder.desktop", "Not an application bundle: Recorder.desktop"},
      {file.string(), "", "Not an application bundle: "},
      {file.string(), missing_app, "Not an application bundle: " + missing_app},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path + " with " + c.app);
    EXPECT_EQ(error_of(call("open_path_with", json{{"path", c.path}, {"app", c.app}})), c.error);
  }
  expect_nothing_started();

  // The extension is compared without regard to case.
  const fs::path upper = root.path() / "RECORDER.DESKTOP";
  fs::copy_file(desktop_file, upper);
  auto reply = call("open_path_with", json{{"path", file.string()}, {"app", upper.string()}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  const auto calls = await_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"record-app", file.string()}));
}

TEST_F(OpenCommands, ExternalUrlsOpenNormalisedAndOnlyForWebAndMail) {
  for (const std::string url : {"file:///etc/passwd", "ftp://example.com/", "data:text/plain,hi",
                                "javascript:alert(1)", "vemo://localhost/"}) {
    EXPECT_EQ(error_of(call("open_external_url", json{{"url", url}})),
              "Only http, https, and mailto URLs can be opened externally")
        << url;
  }
  EXPECT_EQ(error_of(call("open_external_url", json{{"url", "example.com"}})),
            "relative URL without a base");
  expect_nothing_started();

  auto reply = call("open_external_url", json{{"url", "HTTP://EXAMPLE.COM"}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_TRUE(reply.value.is_null());
  ASSERT_TRUE(call("open_external_url", json{{"url", "mailto:Someone@Example.com"}}).ok);
  auto calls = await_calls(2);
  std::ranges::sort(calls);
  EXPECT_EQ(calls,
            (std::vector<std::vector<std::string>>{{"xdg-open", "http://example.com/"},
                                                   {"xdg-open", "mailto:Someone@Example.com"}}));
}

TEST_F(OpenCommands, LogFolderIsCreatedThenOpened) {
  const fs::path logs = home.path() / ".local/share/app.vemo.agent/logs";
  ASSERT_FALSE(fs::exists(logs));
  auto reply = call("open_log_dir");
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_TRUE(fs::is_directory(logs));
  const auto calls = await_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", logs.string()}));
}

TEST_F(OpenCommands, RevealOpensTheContainingFolderWhenNoFileManagerAnswers) {
  // No session bus at all: nobody can show the item.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root.path() / "no-bus").string()).c_str(), 1);
  const fs::path folder = root.path() / "some folder";
  fs::create_directories(folder);
  test::write_file(folder / "item.txt", "x");
  auto reply = call("reveal_item_in_dir", json{{"path", (folder / "item.txt").string()}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  const auto calls = await_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", folder.string()}));
}

}  // namespace
}  // namespace vemo::app
