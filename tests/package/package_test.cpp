// The Debian package as a user gets it: its control fields and file list, lintian's verdict, and
// the packaged program itself, unpacked into a scratch root and run from there. `make install`
// lays out the same tree. The package is built by the test fixture (cpack) before these run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "support/app_process.h"
#include "support/x_windows.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;

const fs::path kDeb = fs::path(VEMO_BUILD_DIR) / "vemo-agent_0.8.9_amd64.deb";
const std::string kRuntimeLink =
    "usr/lib/vemo-agent/resources/Vemo Agent Server.app/Contents/MacOS/node";

std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// Every file a user relies on, relative to the root the tree is installed into.
const char* const kInstalledFiles[] = {
    "usr/bin/vemo-agent",
    "usr/lib/vemo-agent/vemo-image-decoder",
    "usr/lib/vemo-agent/libvemo-transfer.so",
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
  EXPECT_EQ(fs::read_symlink(root / kRuntimeLink, ec), "/usr/bin/node") << ec.message();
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
}

TEST(DebianPackage, LintianFindsNoError) {
  if (command_output("command -v lintian").empty()) GTEST_SKIP() << "lintian is not installed";
  const std::string report =
      command_output("lintian --tag-display-limit 0 " + quoted(kDeb) + " 2>&1");
  EXPECT_EQ(report.find("E: "), std::string::npos) << report;
}

TEST(DebianPackage, UnpackedCopyRunsOnItsOwnResources) {
  TempDir root("vemo-deb-root");
  ASSERT_EQ(
      command_output("dpkg-deb -x " + quoted(kDeb) + " " + quoted(root.path()) + " 2>&1; echo $?"),
      "0\n");
  expect_installed_tree(root.path());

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
  EXPECT_TRUE(command_output("xprop -id " + window + " _NET_WM_ICON | head -c 64")
                  .starts_with("_NET_WM_ICON(CARDINAL) = "));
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
