// How the running program meets the desktop: its window's class is the one the desktop entry
// names (so docks group the window under the entry), the window carries the application icon
// found in the program's own icon folder, at every size installed from 16 to 256 pixels.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "host/gtk/app_icon.h"
#include "support/app_process.h"
#include "support/x_windows.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;

std::string entry_value(const std::string& entry, const std::string& key) {
  const size_t at = entry.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  const size_t start = at + key.size() + 2;
  return entry.substr(start, entry.find('\n', start) - start);
}

TEST(DesktopIntegration, WindowClassAndIconMatchTheDesktopEntry) {
  const std::string entry =
      read_file(fs::path(VEMO_SOURCE_DIR) / "packaging/app.vemo.agent.desktop");
  const std::string wm_class = entry_value(entry, "StartupWMClass");
  ASSERT_FALSE(wm_class.empty());
  // The bundle carries the icons; the system's icon folders do not.
  ASSERT_TRUE(fs::is_regular_file(fs::path(VEMO_BUILD_DIR) /
                                  "bundle/share/icons/hicolor/48x48/apps/app.vemo.agent.png"));

  TempDir home;
  AppProcess app(home.path());
  ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text() << app.output();
  std::string window;
  ASSERT_TRUE(wait_until([&] { return !(window = visible_window_of(app.pid())).empty(); }, 10s));
  // WM_CLASS(STRING) = "<instance>", "<class>"
  const std::string classes = command_output("xprop -id " + window + " WM_CLASS");
  EXPECT_NE(classes.find(", \"" + wm_class + "\"\n"), std::string::npos) << classes;
  // Every size the bundle installs up to 256 pixels, so that a dock or a switcher need not scale
  // a small one up.
  EXPECT_EQ(
      window_icon_sizes(window),
      (std::vector<std::pair<int, int>>{
          {16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));

  app.signal(SIGTERM);
  const auto status = app.wait_exit();
  ASSERT_TRUE(status && WIFEXITED(*status)) << app.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST(DesktopIntegration, IconFolderIsTheSharedFolderOfTheExecutablesPrefix) {
  using host::gtk::icon_folder_next_to;
  EXPECT_EQ(icon_folder_next_to("/usr/bin/vemo-agent"), "/usr/share/icons");
  EXPECT_EQ(icon_folder_next_to("/tmp/root/usr/bin/vemo-agent"), "/tmp/root/usr/share/icons");
  EXPECT_EQ(icon_folder_next_to("/w/build/bundle/bin/vemo-agent"), "/w/build/bundle/share/icons");
}

}  // namespace
}  // namespace vemo::test
