// The Debian package as a user gets it: its control fields and file list, lintian's verdict, and
// the packaged program itself, unpacked into a scratch root and run from there. `make install`
// lays out the same tree. The package is built by the test fixture (cpack) before these run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/app_config.h"
#include "support/app_process.h"
#include "support/server_fixture.h"
#include "support/x_windows.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;

const fs::path kDeb = fs::path(VEMO_BUILD_DIR) / "vemo-agent_0.8.9_amd64.deb";
// The server's runtime: a link to the system's node (which the nodejs dependency brings), relative
// within /usr as Debian wants it.
const std::string kRuntimeLink =
    "usr/lib/vemo-agent/resources/Vemo Agent Server.app/Contents/MacOS/node";
const std::string kRuntimeTarget = "../../../../../../bin/node";

// What lintian --pedantic may say, each tag with the reason it is intended; any other error,
// warning or pedantic note fails. There is none at present.
struct IntendedTag {
  std::string tag;
  std::string reason;
};
const std::vector<IntendedTag> kIntendedLintianTags = {};

std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// Every file a user relies on, relative to the root the tree is installed into.
const char* const kInstalledFiles[] = {
    "usr/bin/vemo-agent",
    "usr/lib/vemo-agent/vemo-image-decoder",
    "usr/lib/vemo-agent/modules/libvemo-transfer.so",
    "usr/lib/vemo-agent/resources/server/desktop-server.cjs",
    "usr/lib/vemo-agent/resources/server/ui/index.html",
    "usr/share/applications/app.vemo.agent.desktop",
    "usr/share/metainfo/app.vemo.agent.metainfo.xml",
    "usr/share/icons/hicolor/16x16/apps/app.vemo.agent.png",
    "usr/share/icons/hicolor/32x32/apps/app.vemo.agent.png",
    "usr/share/icons/hicolor/48x48/apps/app.vemo.agent.png",
    "usr/share/icons/hicolor/128x128/apps/app.vemo.agent.png",
    "usr/share/icons/hicolor/256x256/apps/app.vemo.agent.png",
    "usr/share/icons/hicolor/512x512/apps/app.vemo.agent.png",
    "usr/share/icons/hicolor/scalable/apps/app.vemo.agent.svg",
    "usr/share/man/man1/vemo-agent.1.gz",
    "usr/share/doc/vemo-agent/copyright",
    "usr/share/doc/vemo-agent/changelog.gz",
};

void expect_installed_tree(const fs::path& root) {
  for (const char* file : kInstalledFiles) {
    EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  }
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink(root / kRuntimeLink, ec), kRuntimeTarget) << ec.message();
  // Installed, it names /usr/bin/node.
  EXPECT_EQ(((root / kRuntimeLink).parent_path() / kRuntimeTarget).lexically_normal(),
            root / "usr/bin/node");
  for (const char* program : {"usr/bin/vemo-agent", "usr/lib/vemo-agent/vemo-image-decoder"}) {
    EXPECT_EQ(fs::status(root / program).permissions() & fs::perms::others_exec,
              fs::perms::others_exec)
        << program;
  }
}

// The processes whose command line mentions `fragment`.
std::vector<std::string> command_lines_with(const std::string& fragment) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : line) c = c == '\0' ? ' ' : c;
    if (line.find(fragment) != std::string::npos) found.push_back(line);
  }
  return found;
}

TEST(DebianPackage, ControlFieldsNameTheRuntimeAndTheLibraries) {
  ASSERT_TRUE(fs::is_regular_file(kDeb)) << kDeb;
  const std::string fields = command_output("dpkg-deb --field " + quoted(kDeb) +
                                            " Package Version Architecture Depends 2>&1");
  EXPECT_NE(fields.find("Package: vemo-agent\n"), std::string::npos) << fields;
  EXPECT_NE(fields.find("Version: 0.8.9\n"), std::string::npos) << fields;
  EXPECT_NE(fields.find("Architecture: amd64\n"), std::string::npos) << fields;
  // nodejs by hand; the libraries as dpkg-shlibdeps found them in the program.
  for (const char* dependency : {"nodejs", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libc6"}) {
    EXPECT_NE(fields.find(dependency), std::string::npos) << dependency << "\n" << fields;
  }
  EXPECT_EQ(command_output("dpkg-deb --field " + quoted(kDeb) + " Homepage"),
            std::string(config::kHomepage) + "\n");
}

// Installed-Size is the package's own size: the files it holds, not the node its runtime link
// names (about 95 MiB here, dozens of times the package). Each entry may count a few KiB more
// than its bytes (whole blocks; CPack counts a folder's own size too).
TEST(DebianPackage, InstalledSizeIsThePackagesOwn) {
  const std::string field = command_output("dpkg-deb --field " + quoted(kDeb) + " Installed-Size");
  const uint64_t installed_kib = std::stoull(field);
  uint64_t bytes = 0, files = 0;
  // "-rw-r--r-- root/root     12345 2026-12-13 10:00 ./usr/..." per entry.
  std::istringstream listing(command_output("dpkg-deb --contents " + quoted(kDeb)));
  for (std::string mode, owner, date, time; listing >> mode >> owner;) {
    uint64_t size = 0;
    listing >> size >> date >> time;
    std::string name;
    std::getline(listing, name);
    bytes += size;
    ++files;
  }
  ASSERT_GT(bytes, 0u);
  EXPECT_GE(installed_kib, bytes / 1024) << field;
  EXPECT_LE(installed_kib, bytes / 1024 + 4 * files + 4) << field;
}

TEST(DebianPackage, LintianPedanticSaysOnlyWhatIsIntended) {
  if (command_output("command -v lintian").empty()) GTEST_SKIP() << "lintian is not installed";
  const std::string report = command_output("lintian --pedantic --tag-display-limit 0 " +
                                            quoted(kDeb) + " 2>&1; echo status $?");
  // "W: vemo-agent: <tag> [<context>]" per finding; "N:" lines explain.
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 3 || line[1] != ':' ||
        std::string("EWPI").find(line[0]) == std::string::npos) {
      continue;
    }
    const size_t tag_at = line.find(": ", 3);
    const std::string tag = tag_at == std::string::npos
                                ? line
                                : line.substr(tag_at + 2, line.find(' ', tag_at + 2) - tag_at - 2);
    const bool intended = std::ranges::any_of(
        kIntendedLintianTags, [&](const IntendedTag& known) { return tag == known.tag; });
    EXPECT_TRUE(intended) << line;
  }
  EXPECT_NE(report.find("status 0\n"), std::string::npos) << report;
}

// The entry and the metainfo as installed pass the validators of the desktop the package is for.
TEST(DebianPackage, DesktopEntryAndMetainfoPassTheSystemsValidators) {
  TempDir root("vemo-deb-root");
  ASSERT_EQ(
      command_output("dpkg-deb -x " + quoted(kDeb) + " " + quoted(root.path()) + " 2>&1; echo $?"),
      "0\n");
  EXPECT_EQ(command_output("desktop-file-validate " +
                           quoted(root.path() / "usr/share/applications/app.vemo.agent.desktop") +
                           " 2>&1; echo $?"),
            "0\n");
  const std::string metainfo = command_output(
      "appstreamcli validate --no-net --pedantic " +
      quoted(root.path() / "usr/share/metainfo/app.vemo.agent.metainfo.xml") + " 2>&1; echo $?");
  EXPECT_TRUE(metainfo.ends_with("\n0\n")) << metainfo;
}

TEST(DebianPackage, UnpackedCopyRunsOnItsOwnResources) {
  TempDir root("vemo-deb-root");
  ASSERT_EQ(
      command_output("dpkg-deb -x " + quoted(kDeb) + " " + quoted(root.path()) + " 2>&1; echo $?"),
      "0\n");
  expect_installed_tree(root.path());

  // The nodejs dependency, as the scratch root gets it: the system's node at its usual place.
  fs::create_directories(root.path() / "usr/bin");
  fs::create_symlink(node_executable(), root.path() / "usr/bin/node");

  TempDir home;
  const fs::path program = root.path() / "usr/bin/vemo-agent";
  AppProcess app(home.path(), {.executable = program});
  ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text() << app.output();
  // The server that answered is the one in the unpacked tree, not the build's bundle.
  const auto servers =
      command_lines_with((root.path() / "usr/lib/vemo-agent/resources/server/").string());
  EXPECT_EQ(servers.size(), 1u) << app.log_text();
  EXPECT_TRUE(command_lines_with((fs::path(VEMO_BUILD_DIR) / "bundle/lib").string()).empty());
  // The window's icon comes from the unpacked tree's icon folder: the system has none of ours.
  std::string window;
  ASSERT_TRUE(wait_until([&] { return !(window = visible_window_of(app.pid())).empty(); }, 10s));
  const auto icons = window_icon_sizes(window);
  EXPECT_EQ(icons.size(), 8u);
  EXPECT_TRUE(!icons.empty() && icons.back() == std::make_pair(256, 256));
  app.signal(SIGTERM);
  const auto status = app.wait_exit();
  ASSERT_TRUE(status && WIFEXITED(*status)) << app.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST(Install, DestdirGetsTheSameTreeUnderThePrefix) {
  TempDir destdir("vemo-destdir");
  const std::string output =
      command_output("DESTDIR=" + quoted(destdir.path()) + " cmake --install " +
                     quoted(VEMO_BUILD_DIR) + " --prefix /usr 2>&1; echo status $?");
  ASSERT_NE(output.find("status 0\n"), std::string::npos) << output;
  expect_installed_tree(destdir.path());
}

}  // namespace
}  // namespace vemo::test
