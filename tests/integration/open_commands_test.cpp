// The opening commands and the application list work on real programs and a real application
// database: a recording xdg-open first in PATH, recording applications behind .desktop files in a
// fixture applications folder, and a MIME database compiled from a small package.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/command_table.h"
#include "app/run.h"
#include "host/bridge_script.h"
#include "shell/app_list.h"
#include "supervisor/desktop_server.h"
#include "supervisor/launch.h"
#include "support/app_process.h"
#include "support/headless.h"
#include "support/server_fixture.h"
#include "support/temp_dir.h"

namespace vemo::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kPage = "http://127.0.0.1:38471/";

// Each run of a recorder leaves one file: its program name, then its arguments, NUL-separated;
// beside it "<file>.env" holds the environment it was given.
constexpr const char* kRecorder = R"SH(#!/bin/sh
f=$(mktemp "$VEMO_RECORD_DIR/call-XXXXXX")
env > "$f.env"
printf '%s\0' "$(basename "$0")" "$@" > "$f.tmp"
mv "$f.tmp" "$f"
)SH";

// Invented types beside the system's own database: a script type under a source family under
// plain text, a JSON-like type directly under plain text, a document type of its own, one type
// offered by a crowd of applications and one that no application takes.
constexpr const char* kMimePackage = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="text/plain"><comment>text</comment><glob pattern="*.txt"/></mime-type>
  <mime-type type="application/x-executable"><comment>program</comment></mime-type>
  <mime-type type="application/x-vemo-source">
    <comment>source</comment><sub-class-of type="text/plain"/><glob pattern="*.vsrc"/>
  </mime-type>
  <mime-type type="text/x-vemo-script">
    <comment>script</comment><sub-class-of type="application/x-vemo-source"/>
    <sub-class-of type="application/x-executable"/><glob pattern="*.vscr"/>
  </mime-type>
  <mime-type type="application/x-vemo-json">
    <comment>data</comment><sub-class-of type="text/plain"/><glob pattern="*.vjson"/>
    <magic><match type="string" value="VEMOJSON" offset="0"/></magic>
  </mime-type>
  <mime-type type="application/x-vemo-table">
    <comment>table</comment><sub-class-of type="text/plain"/><glob pattern="*.vtab"/>
  </mime-type>
  <mime-type type="application/x-vemo-table-old">
    <comment>old table</comment><sub-class-of type="application/x-vemo-table"/><glob pattern="*.vtab"/>
  </mime-type>
    <mime-type type="application/x-vemo-doc"><comment>doc</comment><glob pattern="*.vdoc"/></mime-type>
  <mime-type type="application/x-vemo-crowd"><comment>crowd</comment><glob pattern="*.crowd"/></mime-type>
  <mime-type type="application/x-vemo-lonely"><comment>lonely</comment><glob pattern="*.lonely"/></mime-type>
</mime-info>
)XML";

constexpr const char* kMimeApps = R"INI([Default Applications]
text/plain=editor.desktop
text/x-vemo-script=runner.desktop
application/x-vemo-json=jsonview.desktop
application/x-vemo-doc=helper.desktop
application/x-vemo-table=tables.desktop
application/x-vemo-crowd=crowd44.desktop
inode/directory=files.desktop
application/json=jsontool.desktop
application/javascript=jseditor.desktop
text/x-csrc=ceditor.desktop
text/markdown=markdown.desktop
application/xml=xmleditor.desktop
image/svg+xml=vector.desktop
image/png=viewer.desktop

[Added Associations]
application/x-vemo-doc=notes.desktop;launcher.desktop;
)INI";

// The desktop's application database for every test of this file: the fixture's applications, and
// the invented types above the system's own MIME database (shared-mime-info), where the real
// types keep their real ancestry (JSON under JavaScript, SVG under XML, headers under C source).
// GIO reads its folders once per process, so they are laid out once, before its first use, and
// kept until the process ends.
class AppDatabase {
 public:
  AppDatabase() {
    fs::create_directories(bin());
    fs::permissions(dir.path(), fs::perms::owner_all);
    for (const char* name : {"xdg-open", "record-app"}) {
      test::write_file(bin() / name, kRecorder);
      fs::permissions(bin() / name, fs::perms::owner_all);
    }
    test::write_file(system_share() / "mime/packages/vemo-test.xml", kMimePackage);
    const std::string compile =
        "update-mime-database '" + (system_share() / "mime").string() + "' >/dev/null 2>&1";
    compiled = std::system(compile.c_str()) == 0;
    test::write_file(config() / "mimeapps.list", kMimeApps);
    fs::create_directories(dir.path() / "config-dirs");

    app("editor", "Plain Editor", "text/plain;");
    app("notes", "Notes", "text/plain;");
    app("runner", "Script Runner", "text/x-vemo-script;");
    app("studio", "Script Studio", "application/x-vemo-source;");
    app("launcher", "Launcher", "application/x-executable;");
    app("jsonview", "JSON View (system)", "application/x-vemo-json;");
    // The user's own copy of an application shadows the system's: one entry, the user's file.
    app("jsonview", "JSON View", "application/x-vemo-json;", "", user_applications());
    app("ghost", "Ghost", "application/x-vemo-json;text/x-vemo-script;", "Hidden=true\n");
    app("secret", "Secret", "application/x-vemo-json;text/x-vemo-script;", "NoDisplay=true\n");
    app("elsewhere", "Elsewhere", "application/x-vemo-json;text/x-vemo-script;",
        "OnlyShowIn=NoSuchDesktop;\n");
    app("tables", "Table Tool", "application/x-vemo-table;");
    app("helper", "Helper", "application/x-vemo-doc;", "NoDisplay=true\n");
    app("files", "Files", "inode/directory;");
    // Applications for the system's own types.
    app("jsontool", "JSON Tool", "application/json;");
    app("jseditor", "JS Editor", "application/javascript;");
    // Listed for scripts as a program runner; its JSON claims no JavaScript family.
    app("datatool", "Data Tool", "application/json;application/x-executable;");
    app("ceditor", "C Editor", "text/x-csrc;");
    app("markdown", "Markdown Writer", "text/markdown;");
    app("viewer", "Image Viewer", "image/png;image/jpeg;");
    app("vector", "Vector Editor", "image/svg+xml;");
    app("xmleditor", "XML Editor", "application/xml;");
    for (int i = 0; i < 45; ++i) {
      const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
      app("crowd" + n, "Crowd " + n, "application/x-vemo-crowd;");
    }
    // GIO finds applications by type through each folder's index, as installed packages leave it.
    for (const fs::path& folder : {system_applications(), user_applications()}) {
      const std::string index = "update-desktop-database '" + folder.string() + "'";
      compiled = compiled && std::system(index.c_str()) == 0;
    }
    // A well-formed entry for every type, outside the application folders.
    stray = dir.path() / "stray/Stray.desktop";
    test::write_file(stray, entry("Stray", "text/x-vemo-script;application/x-vemo-json;", ""));

    // The system's compiled database, as the only thing of a second data folder.
    fs::create_directories(dir.path() / "system-mime");
    fs::create_directory_symlink("/usr/share/mime", dir.path() / "system-mime/mime");
    compiled = compiled && fs::is_regular_file("/usr/share/mime/mime.cache");
    ::setenv("XDG_DATA_DIRS",
             (system_share().string() + ":" + (dir.path() / "system-mime").string()).c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir.path() / "data-home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (dir.path() / "config-dirs").c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    in_use = g_get_user_data_dir() == (dir.path() / "data-home").string();
  }

  fs::path bin() const { return dir.path() / "bin"; }
  fs::path system_share() const { return dir.path() / "share"; }
  fs::path config() const { return dir.path() / "config"; }
  fs::path system_applications() const { return system_share() / "applications"; }
  fs::path user_applications() const { return dir.path() / "data-home/applications"; }
  fs::path desktop_file(const std::string& id) const {
    const fs::path user = user_applications() / (id + ".desktop");
    return fs::exists(user) ? user : system_applications() / (id + ".desktop");
  }

  test::TempDir dir{"vemo-apps"};
  fs::path stray;
  bool compiled = false;
  bool in_use = false;

 private:
  std::string entry(const std::string& name, const std::string& types,
                    const std::string& extra) const {
    return "[Desktop Entry]\nType=Application\nName=" + name +
           "\nExec=" + (bin() / "record-app").string() + " %f\nMimeType=" + types + "\n" + extra;
  }
  void app(const std::string& id, const std::string& name, const std::string& types,
           const std::string& extra = "", std::optional<fs::path> folder = std::nullopt) {
    test::write_file((folder ? *folder : system_applications()) / (id + ".desktop"),
                     entry(name, types, extra));
  }
};

const AppDatabase& database() {
  static const AppDatabase db;
  return db;
}

class OpenCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.compiled) << "update-mime-database or update-desktop-database failed";
    if (!db.in_use) GTEST_SKIP() << "GIO was set up before this test: run it in its own process";
    fs::create_directories(records());
    setenv("PATH", (db.bin().string() + ":" + std::getenv("PATH")).c_str(), 1);
    setenv("VEMO_RECORD_DIR", records().c_str(), 1);
    host::Builder b;
    register_commands(b);
    app = test::make_headless_app(home.path(), std::move(b));
  }
  void TearDown() override {
    std::error_code ignored;
    if (saved_cwd) fs::current_path(*saved_cwd, ignored);
  }

  fs::path records() const { return root.path() / "records"; }

  void work_in(const fs::path& folder) {
    if (!saved_cwd) saved_cwd = fs::current_path();
    fs::current_path(folder);
  }

  host::Reply call(const std::string& command, json args = json::object()) {
    return app->page_invoke("main", kPage, command, std::move(args));
  }

  // The finished calls recorded so far, each as {program, args...}.
  std::vector<std::vector<std::string>> recorded() const {
    std::vector<std::vector<std::string>> calls;
    for (const auto& entry : fs::directory_iterator(records())) {
      if (entry.path().has_extension()) continue;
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
  // The environments of the finished calls.
  std::vector<std::string> recorded_environments() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(records())) {
      if (entry.path().has_extension()) continue;
      all.push_back(test::read_file(entry.path().string() + ".env"));
    }
    return all;
  }
  void forget_calls() {
    for (const auto& entry : fs::directory_iterator(records())) fs::remove(entry.path());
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

  const AppDatabase& db = database();
  test::TempDir root;
  test::TempDir home;
  std::optional<fs::path> saved_cwd;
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

TEST_F(OpenCommands, OpenPathWithLaunchesOnlyAnApplicationListedForTheFile) {
  const fs::path file = root.path() / "report \"final\" v2.vscr";
  test::write_file(file, "x");
  const std::string runner = db.desktop_file("runner").string();
  const fs::path folder_app = root.path() / "Folder.desktop";
  fs::create_directories(folder_app);
  const fs::path plain = root.path() / "plain.txt";
  test::write_file(plain, "x");
  const fs::path upper = root.path() / "RUNNER.DESKTOP";
  fs::copy_file(runner, upper);
  const std::string missing_app = (root.path() / "missing.desktop").string();
  const std::string with_nul = runner + std::string("\0.desktop", 9);
  const std::string file_with_nul = file.string() + std::string("\0/x", 3);
  auto not_listed = [](const std::string& app) {
    return "Not an application listed for this file: " + app;
  };
  struct Case {
    std::string what, path, app, error;
  };
  const std::vector<Case> refused = {
      {"relative path", "relative/missing", "also wrong", "An absolute path is required"},
      {"empty path", "", runner, "An absolute path is required"},
      {"NUL in the path", file_with_nul, runner, "Path does not exist: " + file_with_nul},
      {"plain file", file.string(), plain.string(), "Not an application bundle: " + plain.string()},
      {"folder", file.string(), folder_app.string(),
       "Not an application bundle: " + folder_app.string()},
      {"relative app", file.string(), "runner.desktop",
       "Not an application bundle: runner.desktop"},
      {"empty app", file.string(), "", "Not an application bundle: "},
      {"missing app", file.string(), missing_app, "Not an application bundle: " + missing_app},
      {"NUL in the app", file.string(), with_nul, "Not an application bundle: " + with_nul},
      {"listed for other types only", file.string(), db.desktop_file("jsonview").string(),
       not_listed(db.desktop_file("jsonview").string())},
      {"Hidden=true", file.string(), db.desktop_file("ghost").string(),
       not_listed(db.desktop_file("ghost").string())},
      {"NoDisplay=true", file.string(), db.desktop_file("secret").string(),
       not_listed(db.desktop_file("secret").string())},
      {"only for another desktop", file.string(), db.desktop_file("elsewhere").string(),
       not_listed(db.desktop_file("elsewhere").string())},
      {"narrowed away", file.string(), db.desktop_file("notes").string(),
       not_listed(db.desktop_file("notes").string())},
      {"outside the application folders", file.string(), db.stray.string(),
       not_listed(db.stray.string())},
      {"copy outside the folders", file.string(), upper.string(), not_listed(upper.string())},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(call("open_path_with", json{{"path", c.path}, {"app", c.app}})), c.error);
  }
  expect_nothing_started();

  auto reply = call("open_path_with", json{{"path", file.string()}, {"app", runner}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_TRUE(reply.value.is_null());
  const auto calls = await_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"record-app", file.string()}));
}

// Each name is followed by "*" when the entry is marked as the default application.
std::vector<std::string> listed_names(const json& list) {
  std::vector<std::string> names;
  for (const auto& entry : list) {
    names.push_back(entry["name"].get<std::string>() + (entry["isDefault"].get<bool>() ? "*" : ""));
  }
  return names;
}

TEST_F(OpenCommands, ApplicationListForEachKindOfFile) {
  const fs::path files = root.path() / "files";
  auto file = [&](const std::string& name, const std::string& content = "x") {
    test::write_file(files / name, content);
    return (files / name).string();
  };
  fs::create_directories(files / "box");
  std::vector<std::string> crowd = {"Crowd 44*"};
  for (int i = 0; i < 39; ++i)
    crowd.push_back("Crowd " + std::string(i < 10 ? "0" : "") + std::to_string(i));
  const std::vector<std::string> whole_json_list = {"JSON View*", "Notes", "Plain Editor"};
  const std::string missing = (files / "missing.vjson").string();
  const std::string with_nul = file("data.vjson") + std::string("\0/x", 3);
  struct Case {
    std::string what, path;
    std::vector<std::string> names;
    std::string error{};
  };
  const std::vector<Case> cases = {
      // Narrowed to the source family the script belongs to: the plain-text editor stays although
      // it does not declare it; the other text editor and the executable launcher go.
      {"script", file("script.vscr"), {"Script Runner*", "Plain Editor", "Script Studio"}},
      {"own family", file("data.vjson"), {"JSON View*", "Plain Editor"}},
      // Two types share the extension: it still gives the family, and an application declaring
      // the type claims it.
      {"extension two types share", file("sheet.vtab"), {"Table Tool*", "Plain Editor"}},
      {"hidden file", file(".vjson"), whole_json_list},
      {"no extension", file("datafile", "VEMOJSON {}"), whole_json_list},
      {"name ending in a dot", file("data.vjson.", "VEMOJSON {}"), whole_json_list},
      {"extension nobody declares", file("data.unknown", "VEMOJSON {}"), whole_json_list},
      // The default is NoDisplay and nothing offered declares the type: the narrowing would
      // empty the list, so the whole list stands.
      {"narrowed to nothing", file("paper.vdoc"), {"Launcher", "Notes"}},
      {"more than 40", file("many.crowd"), crowd},
      {"nobody opens it", file("alone.lonely"), {}},
      // The system's types. JSON stays JSON: the JavaScript editor it descends from in the
      // database goes, the tools that declare JSON stay.
      {".json", file("data.json", "{}"), {"JSON Tool*", "Data Tool", "Plain Editor"}},
      // A module is JavaScript: what declares only JSON does not claim it.
      {".mjs", file("module.mjs", "export {};"), {"JS Editor*", "Plain Editor"}},
      {".c", file("main.c", "int main(void) { return 0; }\n"), {"C Editor*", "Plain Editor"}},
      // A header belongs to the C source family (and its default is C source's).
      {".h", file("main.h", "int f(void);\n"), {"C Editor*", "Plain Editor"}},
      {".md", file("notes.md", "# Notes\n"), {"Markdown Writer*", "Plain Editor"}},
      // Debian names *.ts first as Qt Linguist's translation files, which are XML.
      {".ts",
       file("app.ts", "<?xml version=\"1.0\"?>\n<TS></TS>\n"),
       {"XML Editor*", "Plain Editor"}},
      {".txt", file("plain.txt", "words\n"), {"Plain Editor*", "Notes"}},
      // An SVG file is an image: the XML editor that reaches it through XML goes.
      {".svg",
       file("picture.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"),
       {"Vector Editor*", "Plain Editor"}},
      {".png", file("picture.png", std::string("\x89PNG\r\n\x1a\n", 8)), {"Image Viewer*"}},
      {"text without extension", file("plain-notes", "words\n"), {"Plain Editor*", "Notes"}},
      {"folder", (files / "box").string(), {"Files*"}},
      {"relative path", "files/data.vjson", {}, "An absolute path is required"},
      {"missing", missing, {}, "Path does not exist: " + missing},
      {"NUL in the path", with_nul, {}, "Path does not exist: " + with_nul},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = call("list_apps_for_file", json{{"path", c.path}});
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(reply), c.error);
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    ASSERT_TRUE(reply.value.is_array()) << reply.value.dump();
    EXPECT_EQ(listed_names(reply.value), c.names);
    // The text the page gets lists each entry's members as name, path, isDefault.
    std::string entries;
    for (const auto& entry : reply.value) {
      entries += (entries.empty() ? "" : ",") +
                 ("{\"name\":" + entry["name"].dump() + ",\"path\":" + entry["path"].dump() +
                  ",\"isDefault\":" + entry["isDefault"].dump() + "}");
    }
    EXPECT_EQ(host::bridge::reply_text(reply), "[1,[" + entries + "]]");
    for (const auto& entry : reply.value) {
      const std::string path = entry["path"];
      EXPECT_TRUE(path.ends_with(".desktop") && fs::is_regular_file(path)) << path;
      // The user's copy of an application is the one listed.
      if (entry["name"] == "JSON View") {
        EXPECT_EQ(path, db.desktop_file("jsonview").string());
      }
    }
  }
  expect_nothing_started();
}

// The family a file name gives: the widest type above the name's own that is not generic, on
// the invented types and on the system's database.
TEST_F(OpenCommands, TypeFamilyOfEachKindOfName) {
  struct Case {
    const char* name;
    std::optional<std::string> family;
  };
  const Case cases[] = {
      {"/x/script.vscr", "application/x-vemo-source"},
      {"/x/data.vjson", "application/x-vemo-json"},
      {"/x/sheet.vtab", "application/x-vemo-table"},
      {"/x/.vjson", std::nullopt},
      {"/x/data.vjson.", std::nullopt},
      {"/x/data.unknown", std::nullopt},
      {"/x/data.json", "application/json"},
      // The source-code family of JavaScript: the database has no wider source type.
      {"/x/module.mjs", "application/ecmascript"},
      {"/x/app.ts", "application/xml"},
      {"/x/main.c", "text/x-csrc"},
      {"/x/main.h", "text/x-csrc"},
      {"/x/notes.md", "text/markdown"},
      {"/x/plain.txt", std::nullopt},
      {"/x/picture.png", "image/*"},
      {"/x/picture.svg", "image/*"},
      {"/x/README", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::app_list::type_family(c.name), c.family) << c.name;
  }
}

TEST_F(OpenCommands, PathsReachTheOpenerResolvedAndAbsolute) {
  // No session bus: revealing opens the folder that holds the item.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root.path() / "no-bus").string()).c_str(), 1);
  const fs::path work = root.path() / "work";
  const fs::path target = root.path() / "target";
  fs::create_directories(target / "sub");
  test::write_file(target / "file", "the file the link leads to");
  test::write_file(work / "file", "a decoy that a textual \"..\" would pick");
  test::write_file(work / "-n", "x");
  test::write_file(work / "--help", "x");
  fs::create_directories(work / "http:/evil.example");
  fs::create_symlink(target / "sub", work / "link");
  fs::create_symlink(target / "file", work / "shortcut");
  work_in(work);
  const std::string nul_path = (target / "file").string() + std::string("\0/x", 3);
  struct Case {
    std::string command, path, handed_on, error{};
  };
  const std::vector<Case> cases = {
      {"open_path", "-n", (work / "-n").string()},
      {"open_path", "--help", (work / "--help").string()},
      {"open_path", "http://evil.example", (work / "http:/evil.example").string()},
      {"open_path", "link/../file", (target / "file").string()},
      {"open_path", (work / "link/../file").string(), (target / "file").string()},
      {"open_path", "./shortcut", (work / "shortcut").string()},
      {"open_path", ".", work.string()},
      {"reveal_item_in_dir", "link/../file", target.string()},
      {"reveal_item_in_dir", "--help", work.string()},
      {"open_path", nul_path, "", "Path does not exist: " + nul_path},
      {"reveal_item_in_dir", nul_path, "", "Path does not exist: " + nul_path},
      {"open_path", "link/../missing", "", "Path does not exist: link/../missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.path);
    forget_calls();
    auto reply = call(c.command, json{{"path", c.path}});
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(reply), c.error);
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    const auto calls = await_calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", c.handed_on}));
  }

  // The file argument of an open-with is resolved the same way.
  forget_calls();
  auto reply = call("open_path_with", json{{"path", (work / "link/../file").string()},
                                           {"app", db.desktop_file("editor").string()}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  const auto calls = await_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"record-app", (target / "file").string()}));
}

TEST_F(OpenCommands, ADeletedWorkingFolderGivesRepliesNotACrash) {
  const fs::path gone = root.path() / "gone";
  fs::create_directories(gone);
  work_in(gone);
  fs::remove(gone);
  for (const std::string command : {"reveal_item_in_dir", "open_path"}) {
    for (const std::string path : {".", "item", "./x/.."}) {
      SCOPED_TRACE(command + " " + path);
      EXPECT_EQ(error_of(call(command, json{{"path", path}})), "Path does not exist: " + path);
    }
  }
  expect_nothing_started();
}

TEST_F(OpenCommands, TheApiTokenReachesTheServerButNoProgramACommandStarts) {
  const std::string token = "token-from-the-environment-0123456789abcdef";
  ::setenv("VEMO_DESKTOP_API_TOKEN", token.c_str(), 1);
  EXPECT_EQ(take_environment_token(), token);
  EXPECT_EQ(std::getenv("VEMO_DESKTOP_API_TOKEN"), nullptr);

  const std::string file = (root.path() / "notes.txt").string();
  test::write_file(file, "x");
  ASSERT_TRUE(call("open_path", json{{"path", file}}).ok);
  ASSERT_TRUE(
      call("open_path_with", json{{"path", file}, {"app", db.desktop_file("editor").string()}}).ok);
  ASSERT_EQ(await_calls(2).size(), 2u);
  for (const std::string& env : recorded_environments()) {
    EXPECT_NE(env.find("VEMO_RECORD_DIR="), std::string::npos) << env;
    EXPECT_EQ(env.find(token), std::string::npos) << env;
  }

  // The server's environment is built for it, token included.
  test::TempDir resources;
  test::prefer_random_port(home.path());
  test::lay_out_resources(resources.path(), "ready.cjs");
  ::setenv("SHELL", "/bin/sh", 1);
  auto server_app = test::make_headless_app(home.path(), {}, {.resource_dir = resources.path()});
  auto launched = supervisor::launch_server(*server_app, {token, "instance-7", std::nullopt, {}});
  ASSERT_TRUE(launched);
  supervisor::DesktopServer guard(std::move(launched->child));
  const fs::path seen = test::server_dir(resources.path()) / "seen.json";
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(seen); }, 20s));
  EXPECT_EQ(json::parse(test::read_file(seen))["env"]["VEMO_DESKTOP_API_TOKEN"], token);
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
