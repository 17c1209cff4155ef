/*
 * Reads the release manifest in two stages. read_offered_version parses strict JSON only as far as
 * the version, and read_release then reads the notes, the pub_date and this platform's entry. The
 * entry's signature is base64 of a whole minisign file. It is decoded here and then handed to
 * parse_signature. Its URL must pass check_release_url. Every failure is a Result error, and most
 * of them begin with "invalid update manifest".
 */
#include "services/updater/manifest.h"

#include <sodium.h>

#include <vector>

#include "base/json_member.h"
#include "base/strict_json.h"
#include "base/url.h"
#include "base/url_ip.h"

namespace vemo::updater {
namespace {

using nlohmann::json;

// `where` prefixes the key in messages. It is empty at the top level and "platform linux-x86_64: "
// inside an entry. For example, a missing url reads "invalid update manifest: platform
// linux-x86_64: `url` is missing".
Result<std::string> string_member(const json& object, std::string_view key,
                                  std::string_view where) {
  const json* value = base::member(object, key);
  if (!value)
    return fail("invalid update manifest: " + std::string(where) + "`" + std::string(key) +
                "` is missing");
  if (!value->is_string()) {
    return fail("invalid update manifest: " + std::string(where) + "`" + std::string(key) +
                "` is not a string");
  }
  return value->get<std::string>();
}

// A member that may be left out or null.
Result<std::optional<std::string>> optional_string(const json& object, std::string_view key) {
  const json* value = base::member(object, key);
  // Absence and JSON null both mean no value, while any other non-string type is an error.
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string())
    return fail("invalid update manifest: `" + std::string(key) + "` is not a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::string> decode_signature_text(std::string_view base64) {
  // Every 4 base64 characters decode to at most 3 bytes, and the extra 3 leave room for a partial
  // group. For example, 8 characters get a 9-byte buffer.
  std::vector<unsigned char> out(base64.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // CR and LF are skipped so that wrapped base64 decodes. The end check rejects any text left
  // after the last decodable character, and empty input is refused outright.
  if (base64.empty() ||
      sodium_base642bin(out.data(), out.size(), base64.data(), base64.size(), "\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != base64.data() + base64.size()) {
    return fail("invalid update manifest: the signature is not base64");
  }
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length));
}

bool loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  const auto v4 = url::detail::parse_ipv4(host);
  return v4 && (*v4 >> 24) == 127;
}

}  // namespace

Result<std::string> check_release_url(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return fail("invalid update URL \"" + std::string(text) + "\": " + parsed.error());
  const std::string_view scheme = parsed->scheme();
  // The normalised href is returned, not the text as given.
  if (scheme == "https") return parsed->href();
  if (scheme == "http" && loopback_host(parsed->host())) return parsed->href();
  return fail("update URL \"" + std::string(text) +
              "\" must use https (http only on a loopback address)");
}

Result<OfferedVersion> read_offered_version(std::string_view text) {
  auto parsed = base::parse_json_strict(text);
  if (!parsed) return fail("invalid update manifest: " + parsed.error());
  if (!parsed->is_object()) return fail("invalid update manifest: not a JSON object");
  OfferedVersion offered;
  offered.version_text = VEMO_TRY(string_member(*parsed, "version", ""));
  auto version = parse_semver(offered.version_text);
  if (!version) return fail("invalid update manifest: " + version.error());
  offered.version = std::move(*version);
  // The parsed JSON is kept, so read_release need not parse the text again.
  offered.document = std::move(*parsed);
  return offered;
}

Result<Release> read_release(OfferedVersion offered, std::string_view platform) {
  const json& root = offered.document;
  Release release;
  release.version = std::move(offered.version);
  release.version_text = std::move(offered.version_text);
  release.notes = VEMO_TRY(optional_string(root, "notes"));
  release.pub_date = VEMO_TRY(optional_string(root, "pub_date"));

  const json* platforms = base::member(root, "platforms");
  if (!platforms || !platforms->is_object()) {
    return fail("invalid update manifest: `platforms` is missing or not an object");
  }
  const json* entry = base::member(*platforms, platform);
  // This is reported without the "invalid" prefix: the manifest is well-formed but has no build
  // for this platform.
  if (!entry) {
    return fail("the update manifest offers no release for platform " + std::string(platform));
  }
  if (!entry->is_object()) {
    return fail("invalid update manifest: platform " + std::string(platform) + " is not an object");
  }
  const std::string where = "platform " + std::string(platform) + ": ";
  auto url = check_release_url(VEMO_TRY(string_member(*entry, "url", where)));
  if (!url) return fail("invalid update manifest: " + url.error());
  release.url = std::move(*url);
  const std::string signature_text =
      VEMO_TRY(decode_signature_text(VEMO_TRY(string_member(*entry, "signature", where))));
  auto signature = parse_signature(signature_text);
  if (!signature) return fail("invalid update manifest: " + signature.error());
  release.signature = std::move(*signature);
  return release;
}

Result<Release> parse_manifest(std::string_view text, std::string_view platform) {
  return read_release(VEMO_TRY(read_offered_version(text)), platform);
}

}  // namespace vemo::updater
