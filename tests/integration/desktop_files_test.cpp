// The desktop entry and the AppStream metainfo pass the validators desktops and software centres
// apply, and agree with each other and with the program's identity.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/app_config.h"
#include "support/app_process.h"
#include "support/temp_dir.h"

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
  for (const char* line :
       {"\nName=Vemo Agent\n", "\nExec=vemo-agent %u\n", "\nIcon=app.vemo.agent\n",
        "\nX-GNOME-SingleWindow=true\n",
        "\nStartupWMClass=", "\nCategories=", "\nMimeType=x-scheme-handler/vemo;\n"}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(entry.find("\nSingleMainWindow="), std::string::npos);
  // Nothing to say: no error, no warning, no hint.
  EXPECT_EQ(command_output("desktop-file-validate " + quoted(entry_file) + " 2>&1; echo $?"),
            "0\n");
}

// The desktop takes the program for vemo: links once the entry is installed: GIO, which browsers
// and xdg-open ask, names it as the scheme's handler (with the program on PATH, as TryExec wants).
TEST(DesktopFiles, TheEntryHandlesTheProgramsLinks) {
  TempDir data;
  const fs::path applications = data.path() / "applications";
  const fs::path bin = data.path() / "bin";
  fs::create_directories(applications);
  fs::create_directories(bin);
  fs::copy_file(kPackaging / "app.vemo.agent.desktop", applications / "app.vemo.agent.desktop");
  write_file(bin / "vemo-agent", "#!/bin/sh\n");
  fs::permissions(bin / "vemo-agent", fs::perms::owner_all);
  ASSERT_EQ(command_output("update-desktop-database " + quoted(applications) + " 2>&1; echo $?"),
            "0\n");
  const std::string env = "env PATH=" + quoted(bin) +
                          ":\"$PATH\" XDG_DATA_HOME=" + quoted(data.path()) +
                          " XDG_DATA_DIRS=/nonexistent LC_ALL=C.UTF-8 XDG_CONFIG_HOME=" +
                          quoted(data.path() / "config") + " ";
  const std::string handlers = command_output(env + "gio mime x-scheme-handler/vemo 2>&1");
  // "Default application for “x-scheme-handler/vemo”: app.vemo.agent.desktop", then the lists.
  EXPECT_TRUE(handlers.starts_with("Default application for ")) << handlers;
  EXPECT_NE(handlers.find(": app.vemo.agent.desktop\n"), std::string::npos) << handlers;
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
