// The "path" service: the lexical functions from a table of awkward paths, and the folders the
// page may name, through the bridge on the headless backend.
#include <gtest/gtest.h>

#include <fstream>

#include "host/builtins/base_directory.h"
#include "host/builtins/path_functions.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::host::builtins {
namespace {

using nlohmann::json;

// One row of the table: an input path and what basename, dirname, extname and normalize must give
// for it.
struct PathCase {
  std::string path;
  std::string basename;
  std::string dirname;
  std::string extname;
  std::string normalized;
};

TEST(PathFunctions, ComponentsAndNormalFormFromATable) {
  const std::string latin1 = "/d\xE9j\xE0/caf\xE9.txt";  // not UTF-8: the bytes pass unchanged
  // extname has no leading dot, and it is empty for dotfiles and for names ending in a dot.
  // normalize collapses repeated slashes, keeps a trailing slash, drops .. at the root and keeps a
  // leading .. in relative paths. dirname strips trailing slashes but otherwise keeps the input's
  // text, . and .. included. A dot in a folder name counts only when that folder is the last part.
  const PathCase cases[] = {
      {"", "", ".", "", "."},
      {"/", "/", "/", "", "/"},
      {"//", "/", "/", "", "/"},
      {".", ".", ".", "", "."},
      {"..", "..", ".", "", ".."},
      {"a", "a", ".", "", "a"},
      {"/a", "a", "/", "", "/a"},
      {"a/b", "b", "a", "", "a/b"},
      {"/a/b/", "b", "/a", "", "/a/b/"},
      {"/a//b///", "b", "/a", "", "/a/b/"},
      {"//a//b", "b", "//a", "", "/a/b"},
      {"/a/./b/.", ".", "/a/./b", "", "/a/b"},
      {"/a/b/../c", "c", "/a/b/..", "", "/a/c"},
      {"/../..", "..", "/..", "", "/"},
      {"/a/../../b", "b", "/a/../..", "", "/b"},
      {"../a/../../b", "b", "../a/../..", "", "../../b"},
      {"a/..", "..", "a", "", "."},
      {"a/../", "..", "a", "", "./"},
      {"/v1.2/file", "file", "/v1.2", "", "/v1.2/file"},
      {"/v1.2/", "v1.2", "/", "2", "/v1.2/"},
      {"archive.tar.gz", "archive.tar.gz", ".", "gz", "archive.tar.gz"},
      {"/home/u/.profile", ".profile", "/home/u", "", "/home/u/.profile"},
      {"name.", "name.", ".", "", "name."},
      {"...", "...", ".", "", "..."},
      {"a..b", "a..b", ".", "b", "a..b"},
      {latin1, "caf\xE9.txt", "/d\xE9j\xE0", "txt", latin1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    EXPECT_EQ(path::basename(c.path), c.basename);
    EXPECT_EQ(path::dirname(c.path), c.dirname);
    EXPECT_EQ(path::extname(c.path), c.extname);
    EXPECT_EQ(path::normalize(c.path), c.normalized);
    // is_absolute only tests for a leading slash, so "//" counts and "" does not.
    EXPECT_EQ(path::is_absolute(c.path), !c.path.empty() && c.path[0] == '/');
  }
}

TEST(PathFunctions, SuffixJoinAndResolve) {
  // The suffix matches with or without its dot, so "txt" leaves "b.". A trailing slash is dropped
  // first, and a suffix equal to the whole name is left on.
  EXPECT_EQ(path::basename("/a/b.txt", ".txt"), "b");
  EXPECT_EQ(path::basename("/a/b.txt/", "txt"), "b.");
  EXPECT_EQ(path::basename("/a/.txt", ".txt"), ".txt");  // never the whole name
  EXPECT_EQ(path::basename("/a/b.txt", ".md"), "b.txt");

  using V = std::vector<std::string>;
  // join skips empty parts, normalizes the result and keeps the last part's trailing slash; with
  // nothing left it gives ".". A .. above the root stops at the root, while a .. above a relative
  // start is kept.
  EXPECT_EQ(path::join(V{}), ".");
  EXPECT_EQ(path::join(V{"", ""}), ".");
  EXPECT_EQ(path::join(V{"a", "", "b/", "c"}), "a/b/c");
  EXPECT_EQ(path::join(V{"/a/", "/b"}), "/a/b");
  EXPECT_EQ(path::join(V{"/a", "../../.."}), "/");
  EXPECT_EQ(path::join(V{"a", "../.."}), "..");
  EXPECT_EQ(path::join(V{"a", "b/"}), "a/b/");

  // resolve starts from the right-most absolute part, or from the second argument when there is
  // none. It drops trailing slashes and empty parts and cannot climb above /.
  EXPECT_EQ(path::resolve(V{}, "/work"), "/work");
  EXPECT_EQ(path::resolve(V{"a", "b/"}, "/work"), "/work/a/b");
  EXPECT_EQ(path::resolve(V{"/x", "/y", "z"}, "/work"), "/y/z");
  EXPECT_EQ(path::resolve(V{"../../../.."}, "/work"), "/");
  EXPECT_EQ(path::resolve(V{"/x", ""}, "/work"), "/x");
}

TEST(PathFunctions, UserFoldersFromUserDirsFile) {
  // The rows show these rules. Spaces around the key and the = are allowed. A value must be
  // absolute, or start with $HOME followed by / or by the closing quote. A trailing slash is
  // dropped, an escaped quote is unescaped, and an unclosed quote voids the line. For a repeated
  // key the last line wins, and a key must match whole.
  const std::string file =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Down loads/\"\n"
      "  XDG_MUSIC_DIR = \"/srv/music\"\n"
      "XDG_VIDEOS_DIR=\"videos\"\n"          // neither $HOME nor absolute: ignored
      "XDG_PUBLICSHARE_DIR=\"$HOMEWORK\"\n"  // not below home
      "XDG_TEMPLATES_DIR=\"$HOME/T\\\"q\"\n"
      "XDG_PICTURES_DIR=\"$HOME/unclosed\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/first\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME\"\n";
  const auto entry = [&](std::string_view key) { return user_dir_entry(file, key, "/home/u"); };
  EXPECT_EQ(entry("XDG_DESKTOP_DIR"), "/home/u/Schreibtisch");
  EXPECT_EQ(entry("XDG_DOWNLOAD_DIR"), "/home/u/Down loads");
  EXPECT_EQ(entry("XDG_MUSIC_DIR"), "/srv/music");
  EXPECT_EQ(entry("XDG_VIDEOS_DIR"), std::nullopt);
  EXPECT_EQ(entry("XDG_PUBLICSHARE_DIR"), std::nullopt);
  EXPECT_EQ(entry("XDG_TEMPLATES_DIR"), "/home/u/T\"q");
  EXPECT_EQ(entry("XDG_PICTURES_DIR"), std::nullopt);
  EXPECT_EQ(entry("XDG_DOCUMENTS_DIR"), "/home/u");
  EXPECT_EQ(entry("XDG_DESKTOP"), std::nullopt);
}

class PathCommands : public ::testing::Test {
 protected:
  // Each call goes from the main page to the path service; start must run first, since it creates
  // app_.
  json call(const std::string& command, json args) {
    auto reply = app_->page_invoke("main", "http://127.0.0.1:4000/", "plugin:path|" + command,
                                   std::move(args));
    return test::reply_json(reply);
  }
  // Builds the app with extra environment and a fixed resource folder, which the Resource row
  // expects back exactly as given.
  void start(std::map<std::string, std::string> env = {}) {
    app_ = test::make_headless_app(home_.path(), {},
                                   {.env = std::move(env), .resource_dir = "/opt/vemo/res"});
  }
  test::TempDir home_;
  std::unique_ptr<headless::HeadlessApp> app_;
};

TEST_F(PathCommands, FoldersByName) {
  const std::string home = home_.path().string();
  // The absolute XDG_CACHE_HOME is used, while the relative XDG_DATA_HOME is ignored, so Data
  // falls back to ~/.local/share.
  start({{"XDG_CACHE_HOME", "/var/cache/u"},
         {"XDG_DATA_HOME", "relative/ignored"},
         {"TMPDIR", "/scratch"}});
  std::filesystem::create_directories(home_.path() / ".config");
  // The file is written after start, yet Download names Fetched, so it is read when the command
  // runs. Desktop has no entry in it and falls back to home/Desktop.
  std::ofstream(home_.path() / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  const std::pair<std::string, std::string> cases[] = {
      {"AppData", home + "/.local/share/app.vemo.agent"},
      {"AppLocalData", home + "/.local/share/app.vemo.agent"},
      {"AppCache", "/var/cache/u/app.vemo.agent"},
      {"AppConfig", home + "/.config/app.vemo.agent"},
      {"AppLog", home + "/.local/share/app.vemo.agent/logs"},
      {"Home", home},
      {"Cache", "/var/cache/u"},
      {"Data", home + "/.local/share"},
      {"Config", home + "/.config"},
      {"Font", home + "/.local/share/fonts"},
      {"Executable", home + "/.local/bin"},
      {"Resource", "/opt/vemo/res"},
      {"Temp", "/scratch"},
      {"Desktop", home + "/Desktop"},
      {"Download", home + "/Fetched"},
  };
  for (const auto& [name, folder] : cases) {
    EXPECT_EQ(call("resolve_directory", {{"directory", name}}), (json{{"ok", folder}})) << name;
  }
  // The optional path is normalized below the folder, with x/.. cancelling out.
  EXPECT_EQ(call("resolve_directory", {{"directory", "AppLog"}, {"path", "x/../desktop.log"}}),
            (json{{"ok", home + "/.local/share/app.vemo.agent/logs/desktop.log"}}));
  // Document and Runtime are known names with no folder here, which gives a different error from a
  // misspelled name. Names are case-sensitive.
  EXPECT_EQ(call("resolve_directory", {{"directory", "Document"}}),
            (json{{"err", "unknown path"}}));
  EXPECT_EQ(call("resolve_directory", {{"directory", "Runtime"}}), (json{{"err", "unknown path"}}));
  EXPECT_EQ(call("resolve_directory", {{"directory", "appdata"}}),
            (json{{"err", "unknown directory \"appdata\""}}));
  // An absolute path would leave the folder, so it is refused.
  EXPECT_EQ(call("resolve_directory", {{"directory", "Home"}, {"path", "/etc"}}),
            (json{{"err",
                   "invalid args `path` for command `resolve_directory`: the path must be "
                   "relative to the directory"}}));
}

TEST_F(PathCommands, ArgumentsAndRepliesThroughTheBridge) {
  // HOME is not UTF-8. The lexical commands below still work; only resolve_directory for Home
  // fails.
  start({{"HOME", "/home/caf\xE9"}});
  EXPECT_EQ(call("basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}), (json{{"ok", "b"}}));
  EXPECT_EQ(call("dirname", {{"path", "/a/b.txt"}}), (json{{"ok", "/a"}}));
  EXPECT_EQ(call("extname", {{"path", "/a/b.txt"}}), (json{{"ok", "txt"}}));
  EXPECT_EQ(call("is_absolute", {{"path", "a"}}), (json{{"ok", false}}));
  EXPECT_EQ(call("normalize", {{"path", "/a/../../b//"}}), (json{{"ok", "/b/"}}));
  EXPECT_EQ(call("join", {{"paths", {"/a", "b", "../c"}}}), (json{{"ok", "/a/c"}}));
  EXPECT_EQ(call("resolve", {{"paths", {"/x", "y"}}}), (json{{"ok", "/x/y"}}));
  // An empty list resolves to this test process's working directory.
  EXPECT_EQ(call("resolve", {{"paths", json::array()}}),
            (json{{"ok", std::filesystem::current_path().string()}}));

  EXPECT_EQ(
      call("join", {{"paths", {"a", 1}}}),
      (json{{"err", "invalid args `paths` for command `join`: expected an array of strings"}}));
  // The string is built with an explicit length so that the NUL stays inside the path.
  EXPECT_EQ(call("dirname", {{"path", std::string("/a\0b", 4)}}),
            (json{{"err",
                   "invalid args `path` for command `dirname`: a path cannot contain a NUL "
                   "character"}}));
  EXPECT_EQ(call("basename", json::object()),
            (json{{"err",
                   "invalid args `path` for command `basename`: command basename missing "
                   "required key path"}}));
  // A home that is not UTF-8 cannot be handed to the page without naming another folder.
  EXPECT_EQ(call("resolve_directory", {{"directory", "Home"}}),
            (json{{"err", "the path is not valid UTF-8"}}));
}

}  // namespace
}  // namespace vemo::host::builtins
