// The compiled permission tables and the check every page call passes first.
#include "config/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "app/command_table.h"

namespace vemo::config {
namespace {

constexpr std::string_view kServerPage = "http://127.0.0.1:38471/";

Caller main_window(std::string_view url) {
  return Caller{"main", "main", url};
}

std::string service_of(std::string_view command) {
  if (!command.starts_with("plugin:")) return std::string(kShellService);
  return std::string(command.substr(7, command.find('|') - 7));
}

TEST(PermissionTables, GrantExactlyTheListedCommandsEachWithALocalAndALoopbackGrant) {
  const auto commands = allowed_commands();
  EXPECT_EQ(commands.size(), 141u);
  std::map<std::string, int> per_service;
  std::set<std::string_view> names;
  for (const auto& command : commands) {
    SCOPED_TRACE(std::string(command.name));
    EXPECT_TRUE(names.insert(command.name).second) << "listed twice";
    ++per_service[service_of(command.name)];
    ASSERT_EQ(command.grants.size(), 2u);
    const Grant& local = command.grants[0];
    const Grant& remote = command.grants[1];
    EXPECT_EQ(local.context, ExecutionContext::Local);
    EXPECT_EQ(remote.context, ExecutionContext::Remote);
    EXPECT_EQ(remote.url_pattern, "http://127.0.0.1:*/*");
    for (const Grant* grant : {&local, &remote}) {
      ASSERT_EQ(grant->windows.size(), 1u);
      EXPECT_EQ(grant->windows[0], "main");
      EXPECT_TRUE(grant->webviews.empty());
    }
  }
  const std::map<std::string, int> expected = {{"vemo-agent", 15},
                                               {"app", 8},
                                               {"event", 4},
                                               {"image", 5},
                                               {"menu", 22},
                                               {"path", 8},
                                               {"resources", 1},
                                               {"tray", 12},
                                               {"webview", 4},
                                               {"window", 32},
                                               {"notification", 17},
                                               {"autostart", 3},
                                               {"clipboard-manager", 3},
                                               {"dialog", 2},
                                               {"process", 1},
                                               {"updater", 4}};
  EXPECT_EQ(per_service, expected);
}

TEST(PermissionTables, ShellCommandsAreExactlyTheCommandTableWithOneAllowPermissionEach) {
  std::set<std::string> granted, table, published;
  for (const auto& command : allowed_commands()) {
    if (!command.name.starts_with("plugin:")) granted.emplace(command.name);
  }
  for (const auto& spec : app::command_table()) table.emplace(spec.name);
  EXPECT_EQ(granted, table);
  for (const auto& permission : published_permissions()) {
    if (permission.service != kShellService) continue;
    ASSERT_EQ(permission.allow.size(), 1u);
    EXPECT_TRUE(permission.deny.empty());
    std::string expected_name = "allow-" + std::string(permission.allow[0]);
    std::ranges::replace(expected_name, '_', '-');
    EXPECT_EQ(permission.name, expected_name);
    published.emplace(permission.allow[0]);
  }
  EXPECT_EQ(published, table);
}

TEST(PermissionCheck, LoopbackPagesOnAnyPortPathQueryOrFragmentMayCallEveryCommand) {
  for (std::string_view url :
       {"http://127.0.0.1:38471/", "http://127.0.0.1/", "http://127.0.0.1:80/x",
        "http://127.0.0.1:1/deep/path/page.html?q=1&r=2#frag", "http://127.0.0.1:65535?x",
        "vemo://localhost/", "vemo://localhost/index.html?x#y"}) {
    SCOPED_TRACE(std::string(url));
    for (const auto& command : allowed_commands()) {
      ASSERT_TRUE(command_allowed(command.name, main_window(url))) << command.name;
    }
  }
}

TEST(PermissionCheck, OtherAddressesAndOtherWindowsAreRefusedEverything) {
  const std::vector<Caller> refused = {
      main_window("http://localhost:38471/"),
      main_window("https://127.0.0.1:38471/"),
      main_window("http://127.0.0.2:38471/"),
      main_window("http://127.0.0.1.evil.example/"),
      main_window("http://user@127.0.0.1:38471/"),
      main_window("http://127.0.0.1:38471@evil.example/"),
      main_window("ws://127.0.0.1:38471/"),
      main_window("file:///tmp/page.html"),
      main_window("vemo://elsewhere/"),
      main_window("about:blank"),
      main_window(""),
      Caller{"settings", "settings", kServerPage},
      Caller{"mainx", "main", kServerPage},
      Caller{"Main", "main", kServerPage},
  };
  for (const auto& caller : refused) {
    SCOPED_TRACE(std::string(caller.window_label) + " at " + std::string(caller.url));
    for (const auto& command : allowed_commands()) {
      ASSERT_FALSE(command_allowed(command.name, caller)) << command.name;
    }
  }
}

TEST(PermissionCheck, ServiceCommandsOutsideTheGrantsAreRefused) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"plugin:process|restart", true},
      {"plugin:process|exit", false},
      {"plugin:dialog|open", true},
      {"plugin:dialog|save", true},
      {"plugin:dialog|message", false},
      {"plugin:dialog|ask", false},
      {"plugin:window|start_dragging", true},
      {"plugin:window|close", true},
      {"plugin:window|set_size", false},
      {"plugin:window|set_position", false},
      {"plugin:window|create", false},
      {"plugin:window|show", false},
      {"plugin:window-state|save_window_state", false},
      {"plugin:window-state|restore_state", false},
      {"plugin:window-state|filename", false},
      {"plugin:clipboard-manager|read_text", true},
      {"plugin:clipboard-manager|write_html", false},
      {"plugin:clipboard-manager|clear", false},
      {"plugin:webview|create_webview", false},
      {"plugin:webview|clear_all_browsing_data", false},
      {"open_path", true},
      {"show_main_window", false},
      {"Open_path", false},
      {"open_path ", false},
      {"no_such_command", false},
  };
  for (const auto& [command, allowed] : cases) {
    EXPECT_EQ(command_allowed(command, main_window(kServerPage)), allowed) << command;
  }
  EXPECT_EQ(host::acl_refusal("open_path "), "Command open_path  not allowed by ACL");
}

TEST(PermissionMatching, GlobsAndUrlPatterns) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("ma*", "main"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("m?in", "main"));
  EXPECT_TRUE(glob_match("*a*n*", "xxaxxnxx"));
  EXPECT_FALSE(glob_match("*a*n", "xxaxxnxx"));
  // The host is compared exactly, the port and path by glob.
  EXPECT_TRUE(url_pattern_match("http://127.0.0.1:*/*", "HTTP://127.0.0.1:5/A"));
  EXPECT_FALSE(url_pattern_match("http://127.0.0.1:8*/*", "http://127.0.0.1:90/"));
  EXPECT_TRUE(url_pattern_match("http://127.0.0.1:8*/*", "http://127.0.0.1:8080/"));
  EXPECT_FALSE(url_pattern_match("http://127.0.0.1:*/app/*", "http://127.0.0.1:1/other"));
  EXPECT_FALSE(url_pattern_match("http://127.0.0.1:*/*", "not a url"));
  EXPECT_TRUE(is_local_url("vemo://localhost/index.html"));
  EXPECT_FALSE(is_local_url("http://localhost/"));
}

}  // namespace
}  // namespace vemo::config
