// The updater service against a loopback release host (a Node fixture), with manifests and
// archives made in the test and signed by the real `minisign`: one table of what a release host
// can serve, and what the page gets and what becomes of the installed bundle in each case.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "base/process.h"
#include "services/updater/manifest.h"
#include "services/updater/service.h"
#include "support/app_process.h"
#include "support/headless.h"
#include "support/release_archive.h"
#include "support/release_signing.h"
#include "support/server_fixture.h"
#include "support/temp_dir.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Kind = ArchiveEntry::Kind;
// Used both as the window's URL and as the page address of every page_invoke call made by the
// fixture.
constexpr const char* kPage = "http://127.0.0.1:38471/";

// The release host: the fixture server on a free port, serving the files of `dir`.
class ReleaseHost {
 public:
  // Spawns the fixture under node with the served folder and this test's pid, in a new process
  // group so that the destructor can kill it whole. The fixture writes the port it took into
  // `port` in that folder; the constructor waits up to 10s for that file and keeps its text as it
  // stands.
  explicit ReleaseHost(fs::path dir) : dir_(std::move(dir)) {
    fs::create_directories(dir_);
    base::SpawnOptions options;
    options.program = node_executable();
    options.args = {(fixtures_dir() / "release-host.cjs").string(), dir_.string(),
                    std::to_string(::getpid())};
    options.new_process_group = true;
    child_.emplace(std::move(*base::spawn(options)));
    wait_until([&] { return fs::exists(dir_ / "port"); }, 10s);
    port_ = read_file(dir_ / "port");
  }
  // A negative pid sends SIGKILL to the whole process group, including anything the fixture
  // started; wait() then reaps the child.
  ~ReleaseHost() {
    ::kill(-child_->pid(), SIGKILL);
    (void)child_->wait();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + port_ + path; }
  const fs::path& dir() const { return dir_; }
  // Empty until the fixture logs a request; the table test deletes the log after each case so that
  // the next case sees only its own requests.
  std::string requests() const {
    return fs::exists(dir_ / "requests.log") ? read_file(dir_ / "requests.log") : "";
  }

 private:
  fs::path dir_;
  // Optional because the child exists only once spawn has returned, inside the constructor body.
  std::optional<base::Child> child_;
  std::string port_;
};

// A bundle as installed: the program and one resource that tells the versions apart.
std::vector<ArchiveEntry> bundle_entries(const std::string& version) {
  // `current` is a relative link to `version`, so reading through it gives the same version text;
  // the table test checks both after an install.
  return {{"bin", Kind::Folder, {}, 0755},
          {"bin/vemo-agent", Kind::File, "#!/bin/sh\necho " + version + "\n", 0755},
          {"lib", Kind::Folder, {}, 0755},
          {"lib/vemo-agent", Kind::Folder, {}, 0755},
          {"lib/vemo-agent/version", Kind::File, version, 0644},
          {"lib/vemo-agent/current", Kind::Symlink, "version", 0777}};
}

// The server's runtime: in an installation, a link to the system's node that the installation made
// for itself; a release does not bring it.
const std::string kRuntime = "lib/vemo-agent/resources/Vemo Agent Server.app/Contents/MacOS/node";
// Target of the link that start() plants at kRuntime in the installed bundle; after installing a
// release without a runtime, that link must still point here.
constexpr const char* kSystemRuntime = "/usr/bin/node";

// Good signs with the trusted key, OtherKey with a second key the updater is not given, and
// AlteredAfterSigning changes the archive after a good signature.
enum class Signing { Good, OtherKey, AlteredAfterSigning };

// The defaults describe a release that installs: version 0.9.0 against the current 0.8.9, a good
// signature and the usual paths. Each case overrides only what differs, mostly by designated
// initializers, so the field order here must match their order.
struct Case {
  const char* name = "";
  std::string version = "0.9.0";
  std::vector<ArchiveEntry> archive = bundle_entries("new");
  Signing signing = Signing::Good;
  std::string manifest_path = "/latest.json";
  std::string archive_path = "/update.tar.gz";
  // May replace the whole manifest with a string, which start() then writes verbatim instead of
  // dumping JSON.
  std::function<void(json& manifest)> edit_manifest{};
  std::function<void(const fs::path& bundle)> prepare_bundle{};
  // "offer", "none", or a piece of the error text of check.
  std::string check = "offer";
  // For an offer: "" when the update installs, else a piece of the error text.
  std::string install{};
  // Whether the request log must mention the archive; false where the updater refuses before
  // downloading, as with a bundle owned by another user.
  bool archive_requested = true;
};

// Takes the entries by value and returns the copy with `extra` appended, leaving the caller's list
// alone.
std::vector<ArchiveEntry> with(std::vector<ArchiveEntry> entries, ArchiveEntry extra) {
  entries.push_back(std::move(extra));
  return entries;
}

class UpdaterService : public ::testing::Test {
 protected:
  // Rebuilds the release, the installation and the app for one case, since the table test calls it
  // once per case on the same fixture. An ASSERT here returns only from start(), so callers check
  // HasFatalFailure afterwards.
  void start(const Case& c) {
    // The release.
    write_tar_gz(host.dir() / "update.tar.gz", c.archive);
    // The detached signature text, base64-encoded into the manifest below.
    const std::string minisig =
        sign_file(c.signing == Signing::OtherKey ? other : key, host.dir() / "update.tar.gz");
    if (c.signing == Signing::AlteredAfterSigning) {
      std::string bytes = read_file(host.dir() / "update.tar.gz");
      // XOR with 0x20 flips one bit of the middle byte, so the length stays the same while the
      // content no longer matches the signature.
      bytes[bytes.size() / 2] ^= 0x20;
      write_file(host.dir() / "update.tar.gz", bytes);
    }
    // Only the entry under updater::kPlatform is for this machine; edit_manifest may remove it or
    // break it.
    json manifest = {{"version", c.version},
                     {"notes", "What is new"},
                     {"pub_date", "2026-12-01T10:00:00Z"},
                     {"platforms",
                      {{std::string(updater::kPlatform),
                        {{"url", host.url(c.archive_path)}, {"signature", base64(minisig)}}}}}};
    if (c.edit_manifest) c.edit_manifest(manifest);
    // A string manifest is written as raw text, which lets the malformed case serve JSON that is
    // cut short.
    write_file(host.dir() / "latest.json",
               manifest.is_string() ? manifest.get<std::string>() : manifest.dump());
    // The installation.
    fs::remove_all(install_root);
    // The old bundle goes through the same tar.gz path as a release; `&& echo ok` prints only if
    // tar succeeded, so any tar failure fails the assert.
    write_tar_gz(root.path() / "old.tar.gz", bundle_entries("old"));
    fs::create_directories(bundle);
    ASSERT_EQ(command_output("tar -xzf " + (root.path() / "old.tar.gz").string() + " -C " +
                             bundle.string() + " && echo ok"),
              "ok\n");
    // Stands in for the installation's own link to the system node, which releases do not carry;
    // installation_links below names the same path.
    fs::create_directories((bundle / kRuntime).parent_path());
    fs::create_symlink(kSystemRuntime, bundle / kRuntime);
    if (c.prepare_bundle) c.prepare_bundle(bundle);

    // Assigning a new app destroys the previous case's app, so no updater from an earlier case
    // stays registered.
    app = make_headless_app(root.path() / "home");
    host::WindowOptions window;
    window.url = kPage;
    window.label = "main";
    ASSERT_TRUE(app->create_window(window));
    updater::UpdaterOptions options;
    options.endpoint = host.url(c.manifest_path);
    options.pubkey = key.setting();
    options.current_version = "0.8.9";
    options.bundle = bundle;
    // The /slow/ manifest path is served beyond this 1500ms total, which gives the "timed out"
    // case.
    options.manifest_limits.total = 1500ms;
    options.download_limits.stall = 2s;
    // 1 << 20 is 1048576 bytes; the oversized hostile entry holds 1048577, one byte over.
    options.unpack_limits.max_entry_bytes = 1 << 20;
    options.installation_links = {kRuntime};
    ASSERT_TRUE(updater::register_updater(*app, options));
  }
  void TearDown() override {
    // The app goes first so that nothing of the updater holds the bundle while its owner is
    // restored.
    app.reset();
    // Let a bundle changed hands go back to this user, so that the folder can be removed.
    if (fs::exists(bundle)) ::chown(bundle.c_str(), ::getuid(), ::getgid());
  }

  host::Reply call(const std::string& command, json args = json::object()) {
    return app->page_invoke("main", kPage, "plugin:updater|" + command, std::move(args), 20000);
  }
  std::string bundle_version() const { return read_file(bundle / "lib/vemo-agent/version"); }
  // The channel messages the page got, in order.
  std::vector<json> progress() const {
    // Progress events reach the page as evaluated scripts, and channel_messages reads them back
    // from the window's script record.
    return test::channel_messages(app->headless_window("main")->evaluated_scripts());
  }
  // After every case the install root must hold only `bundle`, so any staging, backup or download
  // file left next to it fails the check.
  std::vector<std::string> beside_bundle() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(install_root)) names.push_back(e.path().filename());
    return names;
  }

  TempDir root;
  ReleaseHost host{root.path() / "host"};
  SigningKey key = make_signing_key(root.path(), "release");
  SigningKey other = make_signing_key(root.path(), "other");
  fs::path install_root = root.path() / "install";
  fs::path bundle = install_root / "bundle";
  std::unique_ptr<host::headless::HeadlessApp> app;
};

TEST_F(UpdaterService, EachKindOfReleaseHostAnswerEndsAsItShould) {
  // Cases that are offered at check but must fail at install with the given error text.
  const auto bad_archive = [](std::vector<ArchiveEntry> archive, std::string error) {
    Case c{"", "0.9.0", std::move(archive)};
    c.install = std::move(error);
    return c;
  };
  Case own_runtime{"release bringing its own runtime"};
  // The release ships a regular file where the installation keeps its runtime link, so the install
  // must take the release's file instead.
  own_runtime.archive.push_back({kRuntime, Kind::File, "#!/bin/sh\n", 0755});
  std::vector<Case> cases = {
      {"newer"},
      own_runtime,
      {.name = "same", .version = "0.8.9", .check = "none"},
      {.name = "older", .version = "0.8.8", .check = "none"},
      {.name = "same with build metadata", .version = "0.8.9+ci.5", .check = "none"},
      {.name = "pre-release of this version", .version = "0.8.9-rc.2", .check = "none"},
      {.name = "pre-release of the next", .version = "0.9.0-beta.1"},
      // Nothing newer on offer: that is the answer, whatever the rest of the manifest lacks.
      {.name = "same version without this platform's entry",
       .version = "0.8.9",
       .edit_manifest = [](json& m) { m["platforms"] = json::object(); },
       .check = "none"},
      {.name = "older version with a broken signature",
       .version = "0.8.8",
       .edit_manifest =
           [](json& m) { m["platforms"][std::string(updater::kPlatform)]["signature"] = "***"; },
       .check = "none"},
      {.name = "older version with mistyped notes and no platforms",
       .version = "0.8.8",
       .edit_manifest =
           [](json& m) {
             // Notes of the wrong type and no platforms at all: with nothing newer on offer, check
             // must still answer "none".
             m["notes"] = 3;
             m.erase("platforms");
           },
       .check = "none"},
      {.name = "newer version with a broken signature",
       .edit_manifest =
           [](json& m) { m["platforms"][std::string(updater::kPlatform)]["signature"] = "***"; },
       .check = "not base64"},
      {.name = "malformed manifest",
       .edit_manifest = [](json& m) { m = R"({"version": "0.9.0", )"; },
       .check = "invalid update manifest"},
      {.name = "missing platform",
       .edit_manifest =
           [](json& m) {
             m["platforms"] = json::object({{"windows-x86_64", {}}});
           },
       .check = "no release for platform"},
      {.name = "manifest 404", .manifest_path = "/missing.json", .check = "HTTP 404"},
      {.name = "manifest 500", .manifest_path = "/status/500/latest.json", .check = "HTTP 500"},
      {.name = "slow server beyond the limit",
       .manifest_path = "/slow/latest.json",
       .check = "timed out"},
      {.name = "archive 404", .archive_path = "/status/404/update.tar.gz", .install = "HTTP 404"},
      {.name = "bad signature",
       .signing = Signing::AlteredAfterSigning,
       .install = "does not match its content"},
      {.name = "wrong key", .signing = Signing::OtherKey, .install = "not with the trusted key"},
      {.name = "truncated download",
       .archive_path = "/truncated/update.tar.gz",
       .install = "cannot download"},
      {.name = "unwritable bundle",
       .prepare_bundle = [](const fs::path& b) { ASSERT_EQ(::chown(b.c_str(), 65534, 65534), 0); },
       .install = "belongs to another user",
       .archive_requested = false},
  };
  // Each hostile entry is added to an otherwise good "new" bundle, so the failure can come only
  // from that one entry.
  struct Hostile {
    const char* name;
    ArchiveEntry entry;
    const char* error;
  };
  for (const Hostile& h : std::initializer_list<Hostile>{
           {"../ entry", {"../escaped", Kind::File, "x"}, "\"..\""},
           {"../ inside a path", {"lib/../../escaped", Kind::File, "x"}, "\"..\""},
           {"absolute path", {"/tmp/vemo-updater-escaped", Kind::File, "x"}, "absolute path"},
           {"link leading outside", {"lib/out", Kind::Symlink, "../../.."}, "leading outside"},
           {"absolute link", {"lib/passwd", Kind::Symlink, "/etc/passwd"}, "leading outside"},
           // The runtime is the installation's own: a release may not point it elsewhere.
           {"the runtime as a link out", {kRuntime, Kind::Symlink, "/tmp/node"}, "leading outside"},
           {"hard link", {"lib/hard", Kind::Hardlink, "bin/vemo-agent"}, "hard link"},
           {"device", {"lib/null", Kind::CharDevice}, "special file"},
           {"fifo", {"lib/fifo", Kind::Fifo}, "special file"},
           {"oversized entry",
            {"lib/big", Kind::File, std::string((1 << 20) + 1, 'b')},
            "oversized"},
       }) {
    Case c = bad_archive(with(bundle_entries("new"), h.entry), h.error);
    c.name = h.name;
    cases.push_back(std::move(c));
  }
  // Holds a version file but no bin/vemo-agent, so the release does not carry the program it would
  // replace.
  Case no_program =
      bad_archive({{"lib/vemo-agent/version", Kind::File, "new"}}, "does not hold the program");
  no_program.name = "archive without the program";
  cases.push_back(std::move(no_program));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c);
    // A failed ASSERT inside start() has already been recorded; this stops the loop instead of
    // running calls against a half-built case.
    if (HasFatalFailure()) return;
    const auto checked = call("check");
    // "none" means check succeeds with null; continue skips the install checks and the request-log
    // checks at the end of the loop.
    if (c.check == "none") {
      ASSERT_TRUE(checked.ok) << checked.value.dump();
      EXPECT_EQ(checked.value, nullptr);
      continue;
    }
    if (c.check != "offer") {
      ASSERT_FALSE(checked.ok) << checked.value.dump();
      EXPECT_NE(checked.value.get<std::string>().find(c.check), std::string::npos)
          << checked.value.dump();
      continue;
    }
    ASSERT_TRUE(checked.ok) << checked.value.dump();
    const json& offer = checked.value;
    // The offer takes version, date and body from the manifest, and currentVersion from the
    // options passed to register_updater.
    EXPECT_EQ(offer["version"], c.version);
    EXPECT_EQ(offer["currentVersion"], "0.8.9");
    EXPECT_EQ(offer["date"], "2026-12-01T10:00:00Z");
    EXPECT_EQ(offer["body"], "What is new");

    // Progress events go to channel 7, which progress() then reads back in the order the page
    // received them.
    const auto installed =
        call("download_and_install", {{"rid", offer["rid"]}, {"onEvent", "__CHANNEL__:7"}});
    if (c.install.empty()) {
      ASSERT_TRUE(installed.ok) << installed.value.dump();
      EXPECT_EQ(bundle_version(), "new");
      EXPECT_EQ(read_file(bundle / "lib/vemo-agent/current"), "new");
      // The program must still be executable after unpacking, so the archive's modes have to
      // survive the install.
      EXPECT_TRUE(::access((bundle / "bin/vemo-agent").c_str(), X_OK) == 0);
      // The runtime: the release's own when it brings one, else the installation's link.
      const bool brings_runtime =
          std::ranges::any_of(c.archive, [](const ArchiveEntry& e) { return e.name == kRuntime; });
      if (brings_runtime) {
        EXPECT_EQ(read_file(bundle / kRuntime), "#!/bin/sh\n");
      } else {
        std::error_code error;
        EXPECT_EQ(fs::read_symlink(bundle / kRuntime, error), kSystemRuntime) << error.message();
      }
      // Progress: the announced length, pieces that add up to it, then the end.
      const auto messages = progress();
      // At least Started, one Progress and Finished.
      ASSERT_GE(messages.size(), 3u);
      const auto size = fs::file_size(host.dir() / "update.tar.gz");
      EXPECT_EQ(messages.front(),
                json({{"event", "Started"}, {"data", {{"contentLength", size}}}}));
      EXPECT_EQ(messages.back(), json({{"event", "Finished"}}));
      uint64_t sum = 0;
      // Only the middle messages are Progress; for example, a 3000-byte archive arriving in pieces
      // of 2048 and 952 adds up to 3000, its size on the host.
      for (size_t i = 1; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i]["event"], "Progress");
        sum += messages[i]["data"]["chunkLength"].get<uint64_t>();
      }
      EXPECT_EQ(sum, size);
      // Installed once: a second install of the same offer is refused.
      EXPECT_FALSE(call("install", {{"rid", offer["rid"]}}).ok);
    } else {
      ASSERT_FALSE(installed.ok);
      EXPECT_NE(installed.value.get<std::string>().find(c.install), std::string::npos)
          << installed.value.dump();
      // A refused release must leave the old bundle, with nothing written outside it either under
      // the test root or at the absolute path one hostile entry names.
      EXPECT_EQ(bundle_version(), "old") << "the installed bundle changed";
      EXPECT_FALSE(fs::exists(root.path() / "escaped"));
      EXPECT_FALSE(fs::exists("/tmp/vemo-updater-escaped"));
    }
    EXPECT_EQ(beside_bundle(), std::vector<std::string>{"bundle"}) << "left over beside the bundle";
    EXPECT_EQ(host.requests().find("update.tar.gz") != std::string::npos, c.archive_requested)
        << host.requests();
    // Cleared only on paths that reach this point, so that the next case's archive check reads
    // only its own requests.
    fs::remove(host.dir() / "requests.log");
  }
}

// Covers download and install as separate calls, and rids that name no offer.
TEST_F(UpdaterService, DownloadThenInstallAndHandlesThatAreNotOffers) {
  start(Case{"newer"});
  ASSERT_FALSE(HasFatalFailure());
  auto offer = call("check");
  ASSERT_TRUE(offer.ok) << offer.value.dump();
  const json rid = offer.value["rid"];

  // Installing needs a download first, even with a valid offer rid.
  EXPECT_NE(call("install", {{"rid", rid}}).value.get<std::string>().find("call download first"),
            std::string::npos);
  EXPECT_NE(
      call("download", {{"rid", 999}}).value.get<std::string>().find("no update with rid 999"),
      std::string::npos);
  // A negative rid, a rid given as a string and an onEvent that is not a channel are each refused.
  EXPECT_FALSE(call("download", {{"rid", -1}}).ok);
  EXPECT_FALSE(call("download", {{"rid", "1"}}).ok);
  EXPECT_FALSE(call("download", {{"rid", rid}, {"onEvent", "not a channel"}}).ok);

  // The downloaded file is kept unnamed, so beside_bundle still shows only the bundle until
  // install runs.
  ASSERT_TRUE(call("download", {{"rid", rid}}).ok);
  EXPECT_EQ(bundle_version(), "old") << "a download alone installs nothing";
  // The download is kept unnamed: nothing of it shows beside the bundle.
  EXPECT_EQ(beside_bundle(), std::vector<std::string>{"bundle"});
  ASSERT_TRUE(call("install", {{"rid", rid}}).ok);
  EXPECT_EQ(bundle_version(), "new");
}

TEST(UpdaterRegistration, RefusesEndpointsAndKeysItCannotTrust) {
  TempDir root;
  const auto key = make_signing_key(root.path(), "k");
  auto app = make_headless_app(root.path() / "home");
  // Registers on the same app on every attempt, with only the endpoint and key changing.
  const auto attempt = [&](std::string endpoint, std::string pubkey) {
    return updater::register_updater(*app, {.endpoint = std::move(endpoint),
                                            .pubkey = std::move(pubkey),
                                            .current_version = "0.8.9",
                                            .bundle = root.path()});
  };
  // https is accepted anywhere, and plain http only on loopback.
  EXPECT_TRUE(attempt("https://releases.example.org/latest.json", key.setting()));
  EXPECT_TRUE(attempt("http://127.0.0.1:9/latest.json", key.setting()));
  // Plain http to a remote host, ftp, file URLs and a bare path are all refused, each with an
  // error beginning "updater: ".
  for (const char* endpoint : {"http://releases.example.org/latest.json", "ftp://127.0.0.1/l",
                               "file:///tmp/latest.json", "latest.json"}) {
    auto refused = attempt(endpoint, key.setting());
    ASSERT_FALSE(refused) << endpoint;
    EXPECT_TRUE(refused.error().starts_with("updater: ")) << refused.error();
  }
  // A well-formed base64 setting that is still refused as an invalid public key.
  EXPECT_NE(attempt("https://r.example.org/l", "bm90IGEga2V5").error().find("invalid public key"),
            std::string::npos);

  // The setup step's form: a blank key means no updater at all, and no error.
  auto bare = make_headless_app(root.path() / "home2");
  // A setting of only whitespace succeeds and registers nothing, so the page's check command is
  // unknown afterwards.
  ASSERT_TRUE(updater::register_configured_updater(*bare, " \n\t "));
  EXPECT_EQ(bare->page_invoke("main", kPage, "plugin:updater|check").value,
            "Command plugin:updater|check not found");
}

}  // namespace
}  // namespace vemo::test
