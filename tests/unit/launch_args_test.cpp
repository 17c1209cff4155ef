/*
 * Checks the launch-time helpers: how make_api_token turns an optional environment value into a
 * token, falling back to 64 lowercase hex characters when the value is absent, too short or not
 * valid UTF-8; how launched_by_autostart finds an exact flag anywhere in the argument list; the
 * embedded index page, its content security policy and the app configuration; and how
 * host::PathService derives per-application folders from an injected environment lookup and the
 * executable's location. Every test builds its own inputs, so only the resource test reads
 * anything from the running process.
 */
#include "app/launch_args.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/hex.h"

#include "config/app_config.h"
#include "config/frontend.h"
#include "host/paths.h"

namespace vemo::app {
namespace {

// True only for exactly 64 lowercase hex digits; regex_match needs the whole string to match, so a
// padded or longer token fails.
bool is_random_token(const std::string& token) {
  return std::regex_match(token, std::regex("[0-9a-f]{64}"));
}

TEST(ApiToken, EnvironmentValueRules) {
  // 32 characters is the shortest value kept, as the 31-character cases below show.
  const std::string letters(32, 'a');
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::optional<std::string> token;  // nothing: a random one
  };
  // Length is counted in bytes after trimming: the multibyte case is 16 ASCII bytes plus eight
  // two-byte characters, 16 + 8×2 = 32, and is kept, while 31 letters fall back even when padded
  // with spaces. Trimming also strips Unicode spaces such as the ideographic and no-break spaces,
  // but never inner ones.
  const Case cases[] = {
      {"trimmed of spaces and line feed", "  " + letters + "\n", letters},
      {"unicode white space trimmed", "\u3000\u00a0" + letters + "\u2003", letters},
      {"inner space kept", "abc def" + letters, "abc def" + letters},
      {"31 characters", std::string(31, 'a'), std::nullopt},
      {"31 after trimming", "  " + std::string(31, 'a') + "  ", std::nullopt},
      {"32 bytes of multibyte text",
       std::string(16, 'x') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       std::string(16, 'x') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
      {"invalid UTF-8", letters + "\xff", std::nullopt},
      {"empty", "", std::nullopt},
      {"absent", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case, even a rejected value, must still yield a token.
    auto token = make_api_token(c.value);
    ASSERT_TRUE(token);
    if (c.token) {
      EXPECT_EQ(*token, *c.token);
    } else {
      // A rejected value gets a random token, so a second call with the same input must differ;
      // equal tokens would mean a fixed fallback.
      EXPECT_TRUE(is_random_token(*token)) << *token;
      EXPECT_NE(*token, *make_api_token(c.value)) << "a new token at every launch";
    }
  }
}

// Two draws made back to back must differ, and each must have the same 64-hex-digit form the token
// fallback is checked against.
TEST(ApiToken, RandomHexIsFreshEachTime) {
  auto a = base::generate_random_hex();
  auto b = base::generate_random_hex();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(is_random_token(*a));
  EXPECT_NE(*a, *b);
}

// The flag must equal an element exactly: no value suffix, no case change, no leading space; its
// position does not matter.
TEST(Autostart, OnlyTheExactArgumentCounts) {
  using Args = std::vector<std::string>;
  EXPECT_TRUE(launched_by_autostart(Args{"vemo-agent", "--autostart"}));
  EXPECT_TRUE(launched_by_autostart(Args{"vemo-agent", "x", "--autostart", "y"}));
  EXPECT_TRUE(launched_by_autostart(Args{"--autostart"}));  // even as the program path
  EXPECT_FALSE(launched_by_autostart(Args{"vemo-agent"}));
  EXPECT_FALSE(launched_by_autostart(Args{"vemo-agent", "--autostart=1"}));
  EXPECT_FALSE(launched_by_autostart(Args{"vemo-agent", "--AUTOSTART"}));
  EXPECT_FALSE(launched_by_autostart(Args{"vemo-agent", " --autostart"}));
}

// The index page is served both as /index.html and as /, while unknown names and paths climbing
// out with .. give nullopt.
TEST(Configuration, EmbeddedPageAndPolicy) {
  auto page = config::frontend_asset("/index.html");
  ASSERT_TRUE(page);
  // Exact sizes pin the embedded text, so any edit to the page or the policy fails here first.
  EXPECT_EQ(page->body.size(), 125u);
  EXPECT_NE(page->body.find("<title>Vemo Web</title>"), std::string::npos);
  EXPECT_NE(page->body.find("lang=\"en\""), std::string::npos);
  EXPECT_NE(page->body.find("charset=\"utf-8\""), std::string::npos);
  EXPECT_NE(page->body.find("<body></body>"), std::string::npos);
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_EQ(config::frontend_asset("/")->body, page->body);
  EXPECT_EQ(config::frontend_asset("/missing.js"), std::nullopt);
  EXPECT_EQ(config::frontend_asset("/../CMakeLists.txt"), std::nullopt);

  EXPECT_EQ(page->content_security_policy.size(), 424u);
  EXPECT_EQ(page->content_security_policy,
            "default-src 'self' http://127.0.0.1:*; connect-src 'self' http://127.0.0.1:* https: "
            "ws: wss:; img-src 'self' data: blob: http://127.0.0.1:* https:; media-src 'self' "
            "blob: http://127.0.0.1:*; style-src 'self' 'unsafe-inline'; script-src 'self' "
            "'unsafe-inline' 'unsafe-eval' http://127.0.0.1:*; font-src 'self' data:; frame-src "
            "'self' blob: data: http://127.0.0.1:*; worker-src 'self' blob:; object-src 'none'; "
            "base-uri 'self'");

  auto config = config::make_app_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->product_name, "Vemo Agent");
  EXPECT_EQ(config->version_text, "0.8.9");
  EXPECT_EQ(config->identifier, "app.vemo.agent");
  EXPECT_EQ(config->updater.pubkey.size(), 152u);
  // parse_version accepts three dot-separated numbers, multi-digit parts included, and rejects two
  // parts or a trailing hyphen.
  EXPECT_TRUE(config::parse_version("10.0.12"));
  EXPECT_FALSE(config::parse_version("0.8"));
  EXPECT_FALSE(config::parse_version("0.8.9-"));
}

TEST(PathService, FoldersShareTheIdentifierAndNeedAHome) {
  // Builds the lookup PathService takes: a callable from a variable name to its value, or nullopt
  // when the map lacks it, so each service sees only the variables given here.
  auto env_of = [](const std::map<std::string, std::string>& vars) {
    return [vars](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(std::string(name));
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  // With only HOME set, data and logs go under ~/.local/share, cache under ~/.cache and config
  // under ~/.config; each per-application folder is named by the identifier, and logs sits inside
  // data.
  host::PathService paths("app.vemo.agent", env_of({{"HOME", "/home/u"}}));
  EXPECT_EQ(*paths.app_data_dir(), "/home/u/.local/share/app.vemo.agent");
  EXPECT_EQ(*paths.app_cache_dir(), "/home/u/.cache/app.vemo.agent");
  EXPECT_EQ(*paths.app_log_dir(), "/home/u/.local/share/app.vemo.agent/logs");
  EXPECT_EQ(*paths.user_config_dir(), "/home/u/.config");

  // An absolute XDG variable replaces the HOME default, while a relative one is ignored, so the
  // cache folder stays under HOME.
  host::PathService xdg("app.vemo.agent", env_of({{"HOME", "/home/u"},
                                                  {"XDG_DATA_HOME", "/data"},
                                                  {"XDG_CACHE_HOME", "relative/ignored"}}));
  EXPECT_EQ(*xdg.app_data_dir(), "/data/app.vemo.agent");
  EXPECT_EQ(*xdg.app_cache_dir(), "/home/u/.cache/app.vemo.agent");

  // HOME missing, empty or relative leaves no base, and each derived folder reports "unknown path"
  // rather than a guessed directory.
  for (const auto& env : {env_of({}), env_of({{"HOME", ""}}), env_of({{"HOME", "relative"}})}) {
    host::PathService homeless("app.vemo.agent", env);
    ASSERT_FALSE(homeless.app_log_dir());
    EXPECT_EQ(homeless.app_log_dir().error(), "unknown path");
    EXPECT_EQ(homeless.app_cache_dir().error(), "unknown path");
  }

  // Takes the home and identifier directly and places logs, data and cache under Library's Logs,
  // Application Support and Caches.
  const auto mac = host::macos_folders("/Users/u", "app.vemo.agent");
  EXPECT_EQ(mac.logs, "/Users/u/Library/Logs/app.vemo.agent");
  EXPECT_EQ(mac.data, "/Users/u/Library/Application Support/app.vemo.agent");
  EXPECT_EQ(mac.cache, "/Users/u/Library/Caches/app.vemo.agent");
}

TEST(PathService, ResourcesLieInTheProgramsOwnFolderBesideTheExecutable) {
  const auto no_env = [](std::string_view) { return std::optional<std::string>(); };
  // The running binary's path, from which the expected resource folder is derived.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  const auto config = config::make_app_config();
  ASSERT_TRUE(config);
  // With no explicit folder the service climbs two levels from the executable and enters
  // lib/<program name>: an executable at /usr/bin/prog gives /usr/lib/vemo-agent.
  host::PathService paths(config->identifier, no_env, std::nullopt, config->program_name);
  EXPECT_EQ(*paths.resource_dir(), exe.parent_path().parent_path() / "lib" / "vemo-agent");

  // An explicit resource folder wins over the derived one.
  host::PathService chosen(config->identifier, no_env, "/opt/res", config->program_name);
  EXPECT_EQ(*chosen.resource_dir(), "/opt/res");
  // Without a name the folder would be lib/ itself, which other programs share.
  host::PathService unnamed(config->identifier, no_env);
  ASSERT_FALSE(unnamed.resource_dir());
  EXPECT_EQ(unnamed.resource_dir().error(), "unknown path");
}

}  // namespace
}  // namespace vemo::app
