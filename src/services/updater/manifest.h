#pragma once
// The release host's manifest (latest.json):
//   {"version": "1.2.0", "notes": "...", "pub_date": "2026-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...tar.gz", "signature": "<base64>"}}}
// where "signature" is the base64 text of the archive's whole ".minisig" file.
#include <nlohmann/json.hpp>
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

// A manifest read as far as its version: enough to tell whether it offers anything. The rest
// (the notes, the platform entry, the signature) is read only for a newer version, so that a host
// still serving an older release with a missing or broken entry means "no update", not an error.
struct OfferedVersion {
  SemVer version;
  std::string version_text;  // as the manifest gives it
  nlohmann::json document;   // the whole manifest, for read_release
};

// Reads a manifest's text and its "version"; text that is not a JSON object, or a missing or
// malformed version, is an error naming it.
[[nodiscard]] Result<OfferedVersion> read_offered_version(std::string_view text);

// The release of an offered version for `platform`; every missing or mistyped member is an error
// naming it.
[[nodiscard]] Result<Release> read_release(OfferedVersion offered,
                                           std::string_view platform = kPlatform);

// Both at once: the whole manifest, as read_offered_version and then read_release read it.
[[nodiscard]] Result<Release> parse_manifest(std::string_view text,
                                             std::string_view platform = kPlatform);

// Where the updater may fetch from: https anywhere, http only on a loopback address (a staging
// or test host on this machine). Returns the normalised URL.
[[nodiscard]] Result<std::string> check_release_url(std::string_view text);

}  // namespace vemo::updater
