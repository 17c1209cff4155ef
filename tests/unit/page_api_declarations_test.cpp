// The page API's TypeScript declarations (docs/api/vemo-desktop.d.ts) name exactly what the
// program has: every command of the permission tables and no other, and the events the program
// sends under the names it sends them. tsc checks the declarations' own consistency (the
// PageApiTypes test); this checks them against the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/menu_bar.h"
#include "config/permissions.h"
#include "host/builtins/app_listeners.h"
#include "host/builtins/menu_store.h"
#include "host/builtins/tray_service.h"
#include "services/notification_center.h"
#include "shell/open_links.h"

namespace vemo {
namespace {

std::string declarations() {
  std::ifstream in(VEMO_SOURCE_DIR "/docs/api/vemo-desktop.d.ts");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The member names of `interface <name> {` … `  }` (its members sit at four spaces, quoted or
// not, each followed by a colon).
std::multiset<std::string> members(const std::string& text, const std::string& name) {
  const std::string opening = "  interface " + name + " {\n";
  const size_t begin = text.find(opening);
  if (begin == std::string::npos) return {};
  const size_t end = text.find("\n  }\n", begin);
  std::stringstream body(text.substr(begin + opening.size(), end - begin - opening.size()));
  static const std::regex member(R"re(^    "?([^":\s]+(?::[^":\s]+)*)"?\??:)re");
  std::multiset<std::string> names;
  for (std::string line; std::getline(body, line);) {
    std::smatch match;
    if (std::regex_search(line, match, member)) names.insert(match[1]);
  }
  return names;
}

std::string listed(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += "\n  " + n;
  return out.empty() ? " none" : out;
}

TEST(PageApiDeclarations, DeclareEveryGrantedCommandAndNoOther) {
  const auto declared = members(declarations(), "Commands");
  ASSERT_FALSE(declared.empty()) << "no `interface Commands` in vemo-desktop.d.ts";
  std::set<std::string> granted;
  for (const auto& command : config::allowed_commands()) granted.emplace(command.name);

  std::set<std::string> unique(declared.begin(), declared.end());
  EXPECT_EQ(unique.size(), declared.size()) << "a command is declared twice";
  std::set<std::string> undeclared, ungranted;
  std::ranges::set_difference(granted, unique, std::inserter(undeclared, undeclared.end()));
  std::ranges::set_difference(unique, granted, std::inserter(ungranted, ungranted.end()));
  EXPECT_TRUE(undeclared.empty()) << "granted but not declared:" << listed(undeclared);
  EXPECT_TRUE(ungranted.empty()) << "declared but not granted:" << listed(ungranted);
}

TEST(PageApiDeclarations, DeclareTheEventsTheProgramSendsUnderTheirNames) {
  const auto declared = members(declarations(), "Events");
  const std::set<std::string> sent = {
      std::string(app::kMenuActionEvent),
      std::string(host::builtins::kReopenEvent),
      std::string(host::builtins::kExitRequestedEvent),
      std::string(host::builtins::kMenuEvent),
      std::string(host::builtins::kTrayEvent),
      std::string(services::notification::kActionEvent),
      std::string(services::notification::kClosedEvent),
      std::string(shell::kOpenUrlEvent),
  };
  EXPECT_EQ(std::set<std::string>(declared.begin(), declared.end()), sent);
}

}  // namespace
}  // namespace vemo
