// What decides whether an update is offered and trusted: version precedence, the manifest, and
// minisign signatures made by the real tool.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/unique_fd.h"
#include "config/updater_settings.h"
#include "services/updater/manifest.h"
#include "services/updater/minisign.h"
#include "services/updater/semver.h"
#include "services/updater/swap.h"
#include "support/release_signing.h"
#include "support/temp_dir.h"

namespace vemo::test {
namespace {

using namespace vemo::updater;
namespace fs = std::filesystem;

TEST(SemVer, PrecedenceFollowsTheStandard) {
  struct Case {
    const char* a;
    const char* b;
    int expected;  // sign of a <=> b
  };
  const Case cases[] = {
      {"0.8.10", "0.8.9", 1},
      {"0.9.0", "0.8.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.8.9", "0.8.9", 0},
      {"0.8.9+build.7", "0.8.9", 0},
      {"0.8.9+a", "0.8.9+b", 0},
      {"0.8.8", "0.8.9", -1},
      {"0.8.9-rc.1", "0.8.9", -1},
      {"0.9.0-rc.1", "0.8.9", 1},
      // The ordered example chain of the standard, pair by pair.
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta", "1.0.0-beta.2", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-1", "1.0.0-a", -1},
      {"1.0.0-x-y", "1.0.0-x", 1},
      {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000", -1},
      {"0.8.18446744073709551615", "0.8.9", 1},
  };
  for (const auto& c : cases) {
    auto a = parse_semver(c.a);
    auto b = parse_semver(c.b);
    ASSERT_TRUE(a && b) << c.a << " / " << c.b;
    const auto order = compare_precedence(*a, *b);
    const int sign = order < 0 ? -1 : order > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(a->text(), c.a);
  }
}

TEST(SemVer, RefusesWhatTheStandardDoesNotAllow) {
  for (const char* text :
       {"", "1", "1.0", "v1.0.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0+", "1.0.0-01",
        "1.0.0-a..b", "1.0.0-a.", "1.0.0 ", " 1.0.0", "1.0.0-al_pha", "1.0.0+b+c", "-1.0.0",
        "1.0.0-\xce\xb1", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  }
  // Build metadata may have leading zeros; pre-release alphanumerics may too.
  EXPECT_TRUE(parse_semver("1.0.0-0a.1+001"));
}

class Minisign : public ::testing::Test {
 protected:
  Minisign() { write_file(archive_, std::string(200000, 'x') + "the archive"); }
  base::UniqueFd open_archive() const { return base::UniqueFd(::open(archive_.c_str(), O_RDONLY)); }
  Status verify(const SigningKey& key, const std::string& minisig) const {
    auto public_key = parse_public_key(key.setting());
    if (!public_key) return fail(public_key.error());
    auto signature = parse_signature(minisig);
    if (!signature) return fail(signature.error());
    return verify_file(*public_key, *signature, open_archive().get());
  }

  TempDir dir_;
  fs::path archive_ = dir_.path() / "update.tar.gz";
  SigningKey key_ = make_signing_key(dir_.path(), "release");
  SigningKey other_ = make_signing_key(dir_.path(), "other");
};

TEST_F(Minisign, HashedAndLegacySignaturesOfTheRealToolVerify) {
  EXPECT_TRUE(verify(key_, sign_file(key_, archive_)).has_value());
  const auto legacy = sign_file(key_, archive_, "legacy", true);
  EXPECT_FALSE(parse_signature(legacy)->prehashed);
  EXPECT_TRUE(parse_signature(sign_file(key_, archive_))->prehashed);
  EXPECT_TRUE(verify(key_, legacy).has_value());
  EXPECT_TRUE(verify(key_, sign_file(key_, archive_, "")).has_value());
}

// Every way a signature can fail to vouch for the file, for both algorithms.
TEST_F(Minisign, RefusesAlteredFilesForeignKeysAndForgedComments) {
  for (bool legacy : {false, true}) {
    const std::string good = sign_file(key_, archive_, "timestamp:1", legacy);
    const std::string original = read_file(archive_);

    write_file(archive_, original.substr(0, original.size() - 1));
    EXPECT_NE(verify(key_, good).error().find("does not match its content"), std::string::npos);
    write_file(archive_, original.substr(0, original.size() - 1) + "y");
    EXPECT_FALSE(verify(key_, good));
    write_file(archive_, original);
    ASSERT_TRUE(verify(key_, good).has_value());

    // Signed by another key: its key id gives it away.
    const std::string foreign = sign_file(other_, archive_, "timestamp:1", legacy);
    EXPECT_NE(verify(key_, foreign).error().find("not with the trusted key"), std::string::npos);

    // The trusted comment changed after signing.
    std::string tampered = good;
    tampered.replace(tampered.find("timestamp:1"), 11, "timestamp:2");
    EXPECT_NE(verify(key_, tampered).error().find("trusted comment"), std::string::npos);

    // Another key's signature wearing the trusted key's id.
    auto theirs = parse_signature(foreign);
    auto trusted = parse_public_key(key_.setting());
    ASSERT_TRUE(theirs && trusted);
    theirs->key_id = trusted->key_id;
    EXPECT_FALSE(verify_file(*trusted, *theirs, open_archive().get()));
  }
}

TEST_F(Minisign, ReadsKeysInEveryFormAndRefusesMalformedText) {
  const std::string file = read_file(key_.public_file);
  const std::string line = file.substr(file.find('\n') + 1);
  auto from_setting = parse_public_key(key_.setting());
  ASSERT_TRUE(from_setting) << from_setting.error();
  for (const auto& text : {file, line, "  " + key_.setting() + "\n"}) {
    auto key = parse_public_key(text);
    ASSERT_TRUE(key) << text;
    EXPECT_EQ(key->key, from_setting->key);
    EXPECT_EQ(key->key_id, from_setting->key_id);
  }
  // The key this program is built with is well formed, or the setup step could not register it.
  EXPECT_TRUE(parse_public_key(config::kUpdaterPubkey));

  for (const char* bad : {"", "RWQ", "untrusted comment: x\n", "bm90IGEga2V5", "%%%%"}) {
    EXPECT_FALSE(parse_public_key(bad)) << bad;
  }
  const std::string good = sign_file(key_, archive_);
  const auto lines_from = [&](size_t n) {
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) pos = good.find('\n', pos) + 1;
    return good.substr(0, pos);
  };
  for (const std::string& bad :
       {std::string(), lines_from(2), lines_from(3), "x" + good, good + "extra line\n",
        lines_from(1) + "AAAA\n" + good.substr(lines_from(2).size())}) {
    EXPECT_FALSE(parse_signature(bad)) << bad;
  }
}

TEST(Manifest, ReadsTheReleaseForThisPlatform) {
  TempDir dir;
  const fs::path file = dir.path() / "a";
  write_file(file, "content");
  const auto key = make_signing_key(dir.path(), "k");
  const std::string sig = base64(sign_file(key, file));
  const nlohmann::json manifest = {
      {"version", "0.9.0-rc.1+7"},
      {"notes", "Faster start"},
      {"pub_date", "2026-12-01T10:00:00Z"},
      {"platforms",
       {{"linux-x86_64", {{"url", "https://example.org/u.tar.gz"}, {"signature", sig}}},
        {"darwin-aarch64", {{"url", "https://example.org/m.tar.gz"}, {"signature", "x"}}}}}};
  auto release = parse_manifest(manifest.dump(), "linux-x86_64");
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->version_text, "0.9.0-rc.1+7");
  EXPECT_EQ(release->notes, "Faster start");
  EXPECT_EQ(release->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(release->url, "https://example.org/u.tar.gz");
  EXPECT_EQ(release->signature.trusted_comment, "timestamp:0\tfile:update.tar.gz");

  auto without_extras = manifest;
  without_extras.erase("notes");
  without_extras["pub_date"] = nullptr;
  release = parse_manifest(without_extras.dump(), "linux-x86_64");
  ASSERT_TRUE(release) << release.error();
  EXPECT_FALSE(release->notes || release->pub_date);

  struct Case {
    std::function<void(nlohmann::json&)> change;
    const char* error;
  };
  const Case cases[] = {
      {[](auto& m) { m.erase("version"); }, "`version` is missing"},
      {[](auto& m) { m["version"] = 1; }, "`version` is not a string"},
      {[](auto& m) { m["version"] = "v0.9.0"; }, "invalid version"},
      {[](auto& m) { m["notes"] = 3; }, "`notes` is not a string"},
      {[](auto& m) { m.erase("platforms"); }, "`platforms` is missing"},
      {[](auto& m) { m["platforms"].erase("linux-x86_64"); },
       "no release for platform linux-x86_64"},
      {[](auto& m) { m["platforms"]["linux-x86_64"] = "u"; }, "is not an object"},
      {[](auto& m) { m["platforms"]["linux-x86_64"].erase("url"); }, "`url` is missing"},
      {[](auto& m) { m["platforms"]["linux-x86_64"]["url"] = "http://example.org/u"; },
       "must use https"},
      {[](auto& m) { m["platforms"]["linux-x86_64"]["url"] = "file:///tmp/u"; }, "must use https"},
      {[](auto& m) { m["platforms"]["linux-x86_64"]["signature"] = "***"; }, "not base64"},
      {[](auto& m) { m["platforms"]["linux-x86_64"]["signature"] = "aGVsbG8="; },
       "invalid signature file"},
  };
  for (const auto& c : cases) {
    auto changed = manifest;
    c.change(changed);
    auto result = parse_manifest(changed.dump(), "linux-x86_64");
    ASSERT_FALSE(result) << c.error;
    EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
  }
  for (const char* text :
       {"", "[]", R"({"version": "1.0.0")", R"({"version":"1.0.0","version":"2.0.0"})"}) {
    EXPECT_FALSE(parse_manifest(text, "linux-x86_64")) << text;
  }
}

TEST(ReleaseUrl, HttpsEverywhereHttpOnlyOnLoopback) {
  for (const char* ok : {"https://releases.example.org/latest.json", "http://127.0.0.1:8080/l.json",
                         "http://127.9.9.9/l.json", "http://[::1]:1/l", "http://localhost:3/l"}) {
    EXPECT_TRUE(check_release_url(ok)) << ok;
  }
  for (const char* bad :
       {"http://example.org/latest.json", "http://10.0.0.1/l", "ftp://127.0.0.1/l",
        "file:///etc/passwd", "http://127.0.0.1.example.org/l", "not a url", "http://[::2]/l"}) {
    auto checked = check_release_url(bad);
    EXPECT_FALSE(checked) << bad;
  }
}

}  // namespace
}  // namespace vemo::test

// What the updater may replace: only a folder of the program's own that no package installed.
// A copy in /usr shares its folder with everything else; swapping it would take the rest along.
// The package manager is asked through a stand-in for dpkg-query that answers as the case says.
TEST(UpdaterInstallation, OnlyAFolderOfTheProgramsOwnThatNoPackageOwnsIsReplaceable) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    std::string answer;   // what the query prints ("@BUNDLE@": the bundle's path)
    int status = 1;       // and its exit status: 1 is dpkg-query's "no path found"
    std::string refusal;  // part of the error, or empty when replaceable
    bool no_query = false;
  };
  const Case cases[] = {
      {"own bundle", {"bin/vemo-agent", "lib/vemo-agent/x", "share/icons/y"}, "", 1, ""},
      {"shared folder", {"bin/vemo-agent", "lib/x", "sbin/other"}, "", 1, "shares its folder"},
      {"package-managed",
       {"bin/vemo-agent", "lib/x"},
       "vemo-agent: @BUNDLE@/bin/vemo-agent\n",
       0,
       "belongs to the package vemo-agent"},
      {"diverted, then packaged",
       {"bin/vemo-agent"},
       "diversion by other from: @BUNDLE@/bin/vemo-agent\nvemo-agent, extra: "
       "@BUNDLE@/bin/vemo-agent\n",
       0,
       "belongs to the package vemo-agent, extra"},
      {"another file of a package",
       {"bin/vemo-agent"},
       "other: @BUNDLE@/bin/vemo-agent.old\n",
       0,
       ""},
      {"the query fails", {"bin/vemo-agent"}, "vemo-agent: @BUNDLE@/bin/vemo-agent\n", 2, ""},
      {"no package manager", {"bin/vemo-agent"}, "", 0, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vemo::test::TempDir root;
    // The path's wildcards reach the query escaped, matching only themselves.
    const std::filesystem::path bundle = root.path() / "bundle [1]*";
    for (const auto& entry : c.entries) {
      std::filesystem::create_directories((bundle / entry).parent_path());
      std::ofstream(bundle / entry) << "x";
    }
    std::string answer = c.answer;
    for (size_t at; (at = answer.find("@BUNDLE@")) != std::string::npos;) {
      answer.replace(at, 8, bundle.string());
    }
    const std::filesystem::path query = root.path() / "dpkg-query";
    const std::filesystem::path asked = root.path() / "asked";
    if (!c.no_query) {
      vemo::test::write_file(root.path() / "answer", answer);
      vemo::test::write_file(query, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + asked.string() +
                                        "'\ncat '" + (root.path() / "answer").string() +
                                        "'\nexit " + std::to_string(c.status) + "\n");
      std::filesystem::permissions(query, std::filesystem::perms::owner_all);
    }
    const auto checked = vemo::updater::check_replaceable(bundle, query);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_NE(checked.error().find(c.refusal), std::string::npos) << checked.error();
    }
    // Asked once the folder is the program's own, with the path as a pattern matching itself.
    if (c.no_query) continue;
    if (std::string(c.refusal) == "shares its folder") {
      EXPECT_FALSE(std::filesystem::exists(asked));
    } else {
      EXPECT_EQ(
          vemo::test::read_file(asked),
          "--search\n--\n" + (root.path() / "bundle \\[1]\\*").string() + "/bin/vemo-agent\n");
    }
  }
}
