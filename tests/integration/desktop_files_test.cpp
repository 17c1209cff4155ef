// The desktop entry and the AppStream metainfo pass the validators desktops and software centres
// apply, and agree with each other and with the program's identity.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/app_process.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;

const fs::path kPackaging = fs::path(VEMO_SOURCE_DIR) / "packaging";

std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// desktop-file-utils before 0.27 predates the Desktop Entry 1.5 key SingleMainWindow and calls it
// an unknown key: such a validator checks the entry without that one line.
bool validator_knows_single_main_window(const TempDir& dir) {
  const fs::path probe = dir.path() / "probe.desktop";
  write_file(probe, "[Desktop Entry]\nType=Application\nName=p\nExec=p\nSingleMainWindow=true\n");
  return command_output("desktop-file-validate " + quoted(probe) + " >/dev/null 2>&1; echo $?") ==
         "0\n";
}

TEST(DesktopFiles, DesktopEntryIsValidAndNamesTheProgram) {
  const std::string entry = read_file(kPackaging / "app.vemo.agent.desktop");
  for (const char* line : {"\nName=Vemo Agent\n", "\nExec=vemo-agent\n", "\nIcon=app.vemo.agent\n",
                           "\nSingleMainWindow=true\n", "\nStartupWMClass=", "\nCategories="}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  }
  TempDir dir;
  std::string checked = entry;
  if (!validator_knows_single_main_window(dir)) {
    checked.erase(checked.find("SingleMainWindow=true\n"), sizeof "SingleMainWindow=true\n" - 1);
  }
  const fs::path copy = dir.path() / "app.vemo.agent.desktop";
  write_file(copy, checked);
  EXPECT_EQ(command_output("desktop-file-validate " + quoted(copy) + " 2>&1; echo $?"), "0\n");
}

TEST(DesktopFiles, MetainfoIsValidAndLaunchesTheDesktopEntry) {
  const fs::path metainfo = kPackaging / "app.vemo.agent.metainfo.xml";
  const std::string report =
      command_output("appstreamcli validate --no-net " + quoted(metainfo) + " 2>&1; echo $?");
  EXPECT_TRUE(report.ends_with("\n0\n")) << report;
  const std::string text = read_file(metainfo);
  for (const char* part : {"<id>app.vemo.agent</id>",
                           "<launchable type=\"desktop-id\">app.vemo.agent.desktop</launchable>",
                           "<binary>vemo-agent</binary>", "<release version=\"0.8.9\""}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace vemo::test
