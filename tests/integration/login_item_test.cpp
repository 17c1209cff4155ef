// The login item: the autostart entry the service writes is a valid Desktop Entry whose Exec
// line, run by the desktop (GIO here), starts exactly the program's path with "--autostart"
// however odd that path is; the macOS property list keeps its keys and order; files of other
// kinds in the entry's place are handled without harm.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "services/autostart.h"
#include "services/login_item.h"
#include "support/app_process.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::services {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;
using test::write_file;
using namespace std::chrono_literals;

constexpr const char* kPage = "http://127.0.0.1:38471/";

class LoginItem : public ::testing::Test {
 protected:
  // The application with the service registered for `program` as its own executable.
  void start(const fs::path& program) {
    host::Builder builder;
    ASSERT_TRUE(register_autostart(builder, program));
    app = test::make_headless_app(home.path(), std::move(builder),
                                  {.env = {{"XDG_CONFIG_HOME", config.string()}}});
  }
  host::Reply call(const std::string& command) {
    return app->page_invoke("main", kPage, "plugin:autostart|" + command, json::object());
  }
  test::TempDir home;
  fs::path config = home.path() / "config";
  fs::path entry = config / "autostart/Vemo Agent.desktop";
  std::unique_ptr<host::headless::HeadlessApp> app;
};

TEST_F(LoginItem, EntryIsValidAndStartsTheOddestPathWithTheLaunchArgument) {
  // A program that writes its arguments, one per line, beside itself.
  // ("%" is left out: GIO looks for the program before it reads "%%" as "%"; see below.)
  const fs::path folder = home.path() / R"(it's "odd" $HOME `x` \ (a;b) ~#)";
  fs::create_directories(folder);
  const fs::path program = folder / "vemo agent";
  const fs::path seen = home.path() / "arguments.txt";
  write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + seen.string() + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  start(program);

  EXPECT_EQ(call("is_enabled").value, false);
  ASSERT_TRUE(call("enable").ok);
  ASSERT_TRUE(fs::is_regular_file(entry));
  EXPECT_EQ(call("is_enabled").value, true);
  EXPECT_EQ(test::command_output("desktop-file-validate '" + entry.string() + "' 2>&1; echo $?"),
            "0\n");

  ASSERT_EQ(std::system(("gio launch '" + entry.string() + "' >/dev/null 2>&1").c_str()), 0);
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(seen); }, 10s));
  test::wait_until([&] { return read_file(seen).ends_with("\n"); }, 2s);
  EXPECT_EQ(read_file(seen), program.string() + "\n--autostart\n");

  // Enabling again leaves one entry; disabling twice is fine.
  ASSERT_TRUE(call("enable").ok);
  ASSERT_TRUE(call("disable").ok);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(call("disable").ok);
  EXPECT_EQ(call("is_enabled").value, false);
}

TEST_F(LoginItem, OtherFilesInTheEntrysPlace) {
  start("/opt/vemo/bin/vemo-agent");
  fs::create_directories(entry.parent_path());

  // A link (a dotfile manager's): written through, and disabling removes the link only.
  const fs::path target = home.path() / "dotfiles/login.desktop";
  fs::create_directories(target.parent_path());
  write_file(target, "old");
  fs::create_symlink(target, entry);
  ASSERT_TRUE(call("enable").ok);
  EXPECT_TRUE(fs::is_symlink(entry));
  EXPECT_TRUE(read_file(target).find("Exec=/opt/vemo/bin/vemo-agent --autostart\n") !=
              std::string::npos);
  EXPECT_EQ(call("is_enabled").value, true);
  ASSERT_TRUE(call("disable").ok);
  EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
  EXPECT_TRUE(fs::exists(target));

  // A FIFO is never opened (that would wait for a writer): off, not written, removable.
  ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
  EXPECT_EQ(call("is_enabled").value, false);
  EXPECT_FALSE(call("enable").ok);
  EXPECT_TRUE(call("disable").ok);
  EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));

  // A folder is not the login item's to write or remove.
  fs::create_directories(entry / "inside");
  EXPECT_EQ(call("is_enabled").value, false);
  EXPECT_FALSE(call("enable").ok);
  auto refused = call("disable");
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(fs::exists(entry / "inside"));

  // The desktop's own switch turns an entry off without removing it.
  fs::remove_all(entry);
  ASSERT_TRUE(call("enable").ok);
  std::ofstream(entry, std::ios::app) << "Hidden=true\n";
  EXPECT_EQ(call("is_enabled").value, false);
}

TEST(LoginItemFiles, ExecArgumentsAndWhatNoEntryCanCarry) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/vemo-agent", "/usr/bin/vemo-agent"},
      {"/opt/Vemo Agent/vemo", R"("/opt/Vemo Agent/vemo")"},
      {"/a/100%", "/a/100%%"},
      {R"(/a/"q"$`\)", R"("/a/\\"q\\"\\$\\`\\\\")"},
      {"/a/~x;y", R"("/a/~x;y")"},
  };
  for (const auto& [argument, expected] : cases) {
    EXPECT_EQ(login_item::exec_argument(argument), expected) << argument;
  }
  // A "%" is written as the Desktop Entry rules say, and the entry stays valid.
  test::TempDir dir;
  auto entry =
      login_item::autostart_entry("Vemo Agent", "/opt/100% sure/vemo-agent", "app.vemo.agent");
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->find("\nExec=\"/opt/100%% sure/vemo-agent\" --autostart\n") !=
              std::string::npos);
  EXPECT_TRUE(entry->find("\nIcon=app.vemo.agent\n") != std::string::npos);
  write_file(dir.path() / "a.desktop", *entry);
  EXPECT_EQ(test::command_output("desktop-file-validate '" + (dir.path() / "a.desktop").string() +
                                 "' 2>&1; echo $?"),
            "0\n");
  EXPECT_FALSE(login_item::exec_argument("/a/\nb"));
  EXPECT_FALSE(login_item::exec_argument("/a/\xff"));
  EXPECT_FALSE(login_item::autostart_entry("Vemo Agent", "/a/\tb"));
}

TEST(LoginItemFiles, LaunchAgentPropertyList) {
  const std::string_view arguments[] = {"--autostart"};
  EXPECT_EQ(login_item::launch_agent_path("/Users/ann", "Vemo Agent"),
            "/Users/ann/Library/LaunchAgents/Vemo Agent.plist");
  EXPECT_EQ(login_item::launch_agent_plist("Vemo Agent", "/Applications/A & <B>.app/x", arguments),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "  <key>Label</key>\n"
            "  <string>Vemo Agent</string>\n"
            "  <key>AssociatedBundleIdentifiers</key>\n"
            "  <array/>\n"
            "  <key>ProgramArguments</key>\n"
            "  <array>\n"
            "    <string>/Applications/A &amp; &lt;B&gt;.app/x</string>\n"
            "    <string>--autostart</string>\n"
            "  </array>\n"
            "  <key>RunAtLoad</key>\n"
            "  <true/>\n"
            "</dict>\n"
            "</plist>\n");
  EXPECT_FALSE(login_item::launch_agent_plist("Vemo Agent", "/a/\x01", arguments));
}

TEST(LoginItemFiles, RegistrationFailsWithoutTheProgramsOwnPath) {
  host::Builder builder;
  auto registered = register_autostart(builder, fail("no such file"));
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error(), "login item: no such file");
}

}  // namespace
}  // namespace vemo::services
