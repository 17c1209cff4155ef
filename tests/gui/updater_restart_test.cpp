// Self-update on the real program: the page checks a loopback release host, downloads and
// installs a signed archive of the next version, made by the recipe the updater's document gives,
// over a copy of the bundle (with progress on its channel), and "plugin:process|restart" starts
// the new version, whose startup line says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

#include "base/process.h"
#include "services/updater/manifest.h"
#include "support/page_program.h"
#include "support/release_signing.h"
#include "support/server_fixture.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The next release: the same bundle with "0.9.0" in its release-version file (which the test
// program reports as its version), its runtime link still in place as a bundle has it, and the
// icons of the build's bundle.
void make_next_release(const fs::path& bundle, const fs::path& staging) {
  fs::copy(bundle, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  write_file(staging / "lib/vemo-agent/release-version", "0.9.0\n");
  fs::copy(fs::path(VEMO_BUILD_DIR) / "bundle/share", staging / "share",
           fs::copy_options::recursive);
}

// The archive command of the release recipe in docs/api/updater.md, its continued lines joined,
// run in `out` on `staging` in place of build/bundle; returns the archive it wrote.
fs::path archive_as_documented(const fs::path& staging, const fs::path& out) {
  const std::string doc = read_file(fs::path(VEMO_SOURCE_DIR) / "docs/api/updater.md");
  const size_t recipe = doc.find("Making a release:");
  const size_t start = doc.find("\ntar ", recipe);
  EXPECT_NE(recipe, std::string::npos);
  EXPECT_NE(start, std::string::npos);
  if (recipe == std::string::npos || start == std::string::npos) return {};
  std::string command;
  for (size_t at = start + 1;;) {
    const size_t end = doc.find('\n', at);
    std::string line = doc.substr(at, end - at);
    const bool continued = line.ends_with("\\");
    if (continued) line.pop_back();
    command += line;
    if (!continued || end == std::string::npos) break;
    at = end + 1;
  }
  const size_t bundle_at = command.find(" build/bundle ");
  EXPECT_NE(bundle_at, std::string::npos) << command;
  if (bundle_at == std::string::npos) return {};
  command.replace(bundle_at + 1, std::string("build/bundle").size(), "'" + staging.string() + "'");
  const std::string output =
      command_output("cd '" + out.string() + "' && " + command + " 2>&1; echo status $?");
  EXPECT_TRUE(output.ends_with("status 0\n")) << command << "\n" << output;
  const size_t name_at = command.find("-czf ") + 5;
  return out / command.substr(name_at, command.find(' ', name_at) - name_at);
}

TEST(UpdaterGui, InstallsTheSignedNextVersionAndRestartsIntoIt) {
  TempDir root;
  const fs::path bundle = root.path() / "install/bundle";
  const fs::path host_dir = root.path() / "host";
  fs::create_directories(host_dir);
  const fs::path executable = make_bundle_copy(bundle, "window-pages.cjs");
  fs::copy_file(fs::path(VEMO_BUILD_DIR) / "vemo-agent-release-test", executable,
                fs::copy_options::overwrite_existing);

  make_next_release(bundle, root.path() / "next");
  const fs::path archive = archive_as_documented(root.path() / "next", host_dir);
  ASSERT_FALSE(testing::Test::HasFailure());
  const std::string archive_name = archive.filename();
  const auto key = make_signing_key(root.path(), "release");
  const std::string minisig = sign_file(key, archive);

  base::SpawnOptions host_options;
  host_options.program = node_executable();
  host_options.args = {(fixtures_dir() / "release-host.cjs").string(), host_dir.string(),
                       std::to_string(::getpid())};
  host_options.new_process_group = true;
  auto host = base::spawn(host_options);
  ASSERT_TRUE(host);
  ASSERT_TRUE(wait_until([&] { return fs::exists(host_dir / "port"); }, 10s));
  const std::string base = "http://127.0.0.1:" + read_file(host_dir / "port");
  write_file(host_dir / "latest.json",
             json{{"version", "0.9.0"},
                  {"notes", "The next one"},
                  {"platforms",
                   {{std::string(updater::kPlatform),
                     {{"url", base + "/" + archive_name}, {"signature", base64(minisig)}}}}}}
                 .dump());

  AppOptions options;
  options.executable = executable;
  options.env["VEMO_TEST_UPDATER_ENDPOINT"] = base + "/latest.json";
  options.env["VEMO_TEST_UPDATER_PUBKEY"] = key.setting();
  PageProgram program(options);
  ASSERT_TRUE(program.started()) << program.app().output();

  // The reference page's panel: "Check for updates" shows the offer and its "Install" button.
  const std::string panel = read_file(fs::path(VEMO_SOURCE_DIR) / "server/ui/updates-panel.js");
  program.page_runs(
      "var panels = document.createElement('div'); panels.id = 'panels';"
      "document.body.appendChild(panels); (0, eval)(" +
      json(panel).dump() +
      "); document.getElementById('update-check').click();"
      "(function wait() { var state = document.getElementById('update-state').textContent;"
      "  if (state === '\u2013' || state === 'checking\u2026') return setTimeout(wait, 50);"
      "  report({event: 'panel', state: state,"
      "          install: !document.getElementById('update-install').hidden}); })();");
  const auto shown = program.wait_report("panel", 1, 30s);
  ASSERT_TRUE(shown) << program.app().output();
  EXPECT_EQ((*shown)["state"], "version 0.9.0 is available (this is 0.8.9): The next one");
  EXPECT_EQ((*shown)["install"], true);

  const json offer = program.call("plugin:updater|check");
  ASSERT_TRUE(offer.contains("ok")) << offer.dump();
  EXPECT_EQ(offer["ok"]["version"], "0.9.0");
  EXPECT_EQ(offer["ok"]["currentVersion"], "0.8.9");
  EXPECT_EQ(offer["ok"]["body"], "The next one");

  program.page_runs(
      "var got = []; var channel = new vemoDesktop.Channel(function (m) { got.push(m); });"
      "invoke('plugin:updater|download_and_install', {rid: " +
      offer["ok"]["rid"].dump() +
      ", onEvent: channel}).then(function () { report({event: 'installed', progress: got}); },"
      " function (e) { report({event: 'installed', err: String(e)}); });");
  const auto installed = program.wait_report("installed", 1, 60s);
  ASSERT_TRUE(installed) << program.app().output();
  ASSERT_FALSE(installed->contains("err")) << installed->dump();
  const json& progress = (*installed)["progress"];
  ASSERT_GE(progress.size(), 3u) << progress.dump();
  EXPECT_EQ(progress.front()["event"], "Started");
  EXPECT_EQ(progress.front()["data"]["contentLength"], fs::file_size(archive));
  EXPECT_EQ(progress.back()["event"], "Finished");
  EXPECT_EQ(read_file(bundle / "bin/vemo-agent"), read_file(root.path() / "next/bin/vemo-agent"));
  // The runtime the archive left out is the installation's link, as it was.
  const std::string runtime = "lib/vemo-agent/resources/Vemo Agent Server.app/Contents/MacOS/node";
  std::error_code error;
  EXPECT_EQ(fs::read_symlink(bundle / runtime, error), node_executable()) << error.message();
  EXPECT_TRUE(fs::is_regular_file(bundle / "share/icons/hicolor/48x48/apps/app.vemo.agent.png"));
  // Only the bundle is left in its folder: no download, no unpacked or old copy.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(bundle.parent_path())) {
    beside.push_back(e.path().filename());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"bundle"});

  program.call_async("plugin:process|restart");
  auto status = program.app().wait_exit(30s);
  ASSERT_TRUE(status) << "the old version never ended";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.app().output();
  ASSERT_TRUE(program.wait_report("load", 2, 60s)) << program.app().log_text();

  const auto messages = program.app().log_messages();
  std::vector<std::string> startups;
  std::copy_if(messages.begin(), messages.end(), std::back_inserter(startups),
               [](const std::string& m) { return m.starts_with("startup v"); });
  ASSERT_EQ(startups.size(), 2u) << program.app().log_text();
  EXPECT_TRUE(startups[0].starts_with("startup v0.8.9 pid ")) << startups[0];
  EXPECT_TRUE(startups[1].starts_with("startup v0.9.0 pid ")) << startups[1];

  // The new version has nothing newer to offer.
  EXPECT_EQ(program.call("plugin:updater|check"), json({{"ok", nullptr}}));

  const pid_t second = std::stoi(startups[1].substr(startups[1].find("pid ") + 4));
  ::kill(second, SIGTERM);
  EXPECT_TRUE(wait_until([&] { return !process_alive(second); }, 20s));
  ::kill(-host->pid(), SIGKILL);
  (void)host->wait();
}

}  // namespace
}  // namespace vemo::test
