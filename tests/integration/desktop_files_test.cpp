// The desktop entry and the AppStream metainfo pass the validators desktops and software centres
// apply, and agree with each other and with the program's identity.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/app_config.h"
#include "support/app_process.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;

const fs::path kPackaging = fs::path(VEMO_SOURCE_DIR) / "packaging";

std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// Debian 12's desktop-file-validate (0.26) predates the key SingleMainWindow and refuses an entry
// that holds it: the single-window hint is GNOME's older key, which every validator accepts and
// GNOME Shell still reads.
TEST(DesktopFiles, DesktopEntryIsValidAndNamesTheProgram) {
  const fs::path entry_file = kPackaging / "app.vemo.agent.desktop";
  const std::string entry = read_file(entry_file);
  for (const char* line : {"\nName=Vemo Agent\n", "\nExec=vemo-agent\n", "\nIcon=app.vemo.agent\n",
                           "\nX-GNOME-SingleWindow=true\n", "\nStartupWMClass=", "\nCategories="}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(entry.find("\nSingleMainWindow="), std::string::npos);
  // Nothing to say: no error, no warning, no hint.
  EXPECT_EQ(command_output("desktop-file-validate " + quoted(entry_file) + " 2>&1; echo $?"),
            "0\n");
}

TEST(DesktopFiles, MetainfoIsValidAndLaunchesTheDesktopEntry) {
  const fs::path metainfo = kPackaging / "app.vemo.agent.metainfo.xml";
  const std::string report =
      command_output("appstreamcli validate --no-net " + quoted(metainfo) + " 2>&1; echo $?");
  EXPECT_TRUE(report.ends_with("\n0\n")) << report;
  const std::string text = read_file(metainfo);
  for (const std::string& part :
       {std::string("<id>app.vemo.agent</id>"),
        std::string("<launchable type=\"desktop-id\">app.vemo.agent.desktop</launchable>"),
        std::string("<binary>vemo-agent</binary>"), std::string("<release version=\"0.8.9\""),
        // Where the About box sends the user, and where problems are reported.
        "<url type=\"homepage\">" + std::string(config::kHomepage) + "</url>",
        "<url type=\"bugtracker\">" + std::string(config::kBugTracker) + "</url>",
        "<developer_name>" + std::string(config::kPackageAuthors) + "</developer_name>"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  // The package's copyright file names the holder and the terms the About box shows.
  const std::string copyright = read_file(kPackaging / "copyright");
  EXPECT_NE(copyright.find("Copyright: 2026 " + std::string(config::kPackageAuthors) + "\n"),
            std::string::npos)
      << copyright;
  EXPECT_TRUE(
      std::string(config::kCopyright).ends_with("2026 " + std::string(config::kPackageAuthors)));
  EXPECT_NE(copyright.find(" " + std::string(config::kLicense) + "\n"), std::string::npos)
      << copyright;
}

}  // namespace
}  // namespace vemo::test
