// Where the page's own data and WebKit's caches land: in the application's data and cache folders
// (named by its identifier, not by the executable), and the cache clearing reaches WebKit's caches
// while the page's stored data stays.
#include <gtest/gtest.h>

#include <string>

#include "support/page_program.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Regular files below `folder`, as paths relative to it.
std::vector<std::string> files_below(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) found.push_back(fs::relative(it->path(), folder).string());
  }
  return found;
}

bool any_contains(const std::vector<std::string>& names, const std::string& part) {
  for (const auto& name : names) {
    if (name.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(WebStorage, PageDataGoesToTheDataFolderCachesToTheCacheFolderAndOnlyCachesAreCleared) {
  PageProgram program;
  ASSERT_TRUE(program.started()) << program.app().output();
  // Stored data of both kinds: local storage (the page's), CacheStorage (a cache).
  program.page_runs(
      "localStorage.setItem('kept', 'across the clearing');"
      "caches.open('shelf').then(function (c) {"
      "  return c.put('/cached-entry', new Response('x'.repeat(4096)));"
      "}).then(function () { report({event: 'stored'}); },"
      "        function (e) { report({event: 'stored', error: String(e)}); });");
  auto stored = program.wait_report("stored");
  ASSERT_TRUE(stored);
  ASSERT_FALSE(stored->contains("error")) << stored->dump();

  const fs::path data = program.home() / ".local/share/app.vemo.agent/WebKit";
  const fs::path cache = program.home() / ".cache/app.vemo.agent/WebKit";
  // WebKit writes its stores a moment after the page's calls return.
  std::vector<std::string> data_files, cache_files;
  EXPECT_TRUE(wait_until(
      [&] {
        data_files = files_below(data);
        cache_files = files_below(cache);
        return !data_files.empty() && any_contains(cache_files, "CacheStorage");
      },
      20s))
      << "data: " << json(data_files).dump() << "\ncache: " << json(cache_files).dump();
  // Nothing goes to folders named after the executable.
  for (const fs::path& parent : {program.home() / ".local/share", program.home() / ".cache"}) {
    for (const auto& entry : fs::directory_iterator(parent)) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(name == "app.vemo.agent" || name.find("vemo") == std::string::npos)
          << entry.path();
    }
  }

  const json cleared = program.call("clear_app_cache");
  ASSERT_TRUE(cleared.contains("ok")) << cleared.dump();
  EXPECT_GE(cleared["ok"].get<uint64_t>(), 4096u);
  EXPECT_FALSE(any_contains(files_below(cache), "CacheStorage"));
  EXPECT_FALSE(files_below(data).empty()) << "the page's stored data went with the caches";

  // The page keeps working with both after the clearing.
  program.page_runs(
      "caches.open('shelf').then(function (c) { return c.match('/cached-entry'); })"
      ".then(function (hit) { report({event: 'after', kept: localStorage.getItem('kept'),"
      "                               cached: !!hit}); });");
  auto after = program.wait_report("after");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->value("kept", ""), "across the clearing");
}

}  // namespace
}  // namespace vemo::test
