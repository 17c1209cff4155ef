#pragma once
// The release host's manifest (latest.json):
//   {"version": "1.2.0", "notes": "...", "pub_date": "2026-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...tar.gz", "signature": "<base64>"}}}
// where "signature" is the base64 text of the archive's whole ".minisig" file.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "services/updater/minisign.h"
#include "services/updater/semver.h"

namespace vemo::updater {

// This build's entry in "platforms".
#if defined(__x86_64__)
inline constexpr std::string_view kPlatform = "linux-x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kPlatform = "linux-aarch64";
#else
#error "no release platform name for this processor"
#endif

struct Release {
  SemVer version;
  std::string version_text;  // as the manifest gives it
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;  // the archive, checked with check_release_url
  Signature signature;
};

// Reads a manifest; every missing or mistyped member is an error naming it.
[[nodiscard]] Result<Release> parse_manifest(std::string_view text,
                                             std::string_view platform = kPlatform);

// Where the updater may fetch from: https anywhere, http only on a loopback address (a staging
// or test host on this machine). Returns the normalised URL.
[[nodiscard]] Result<std::string> check_release_url(std::string_view text);

}  // namespace vemo::updater
