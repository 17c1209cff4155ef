/*
 * Parses minisign public keys and signature files, then verifies a file's content with libsodium's
 * Ed25519. parse_public_key accepts three forms: the two-line key file, its bare base64 key line,
 * or base64 of the whole key file. parse_signature needs four lines: an untrusted comment, the
 * signature, a trusted comment and the global signature. verify_file checks three things in turn.
 * First the key ids must match. Then the signature must fit the content, or its BLAKE2b hash when
 * prehashed. Last, the global signature must fit the signature bytes followed by the trusted
 * comment.
 */
#include "services/updater/minisign.h"

#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace vemo::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
// A 2-byte algorithm tag, an 8-byte key id and a 32-byte Ed25519 key make 42 bytes.
constexpr size_t kKeyBytes = 2 + 8 + 32;
// The same tag and id, then the 64-byte Ed25519 signature, make 74 bytes.
constexpr size_t kSignatureBytes = 2 + 8 + 64;

void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Fails only without a source of randomness, which verifying does not need.
    if (sodium_init() < 0) return;
  });
}

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

Result<std::vector<uint8_t>> decode_base64(std::string_view text) {
  // No characters are ignored here, so whitespace inside the text fails, and callers trim first.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("invalid base64");
  }
  out.resize(length);
  return out;
}

// The lines of a minisign file, without line ends; a final line end is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Files with CRLF line ends yield the same lines.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // A final line end leaves the text empty, so no empty last line is added.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

Result<PublicKey> key_from_line(std::string_view line) {
  auto bytes = decode_base64(trim(line));
  if (!bytes || bytes->size() != kKeyBytes) return fail("invalid public key");
  // "Ed" is the only key algorithm tag accepted.
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("unsupported public key algorithm");
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<PublicKey> key_from_file_text(std::string_view text) {
  const auto lines = lines_of(text);
  // Lines after the key line are not looked at.
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return fail("invalid public key");
  return key_from_line(lines[1]);
}

// Reads the whole file from its start, in pieces handed to `consume`.
template <class Consume>
Status read_all(int fd, const Consume& consume) {
  std::vector<unsigned char> buffer(1 << 16);
  off_t offset = 0;
  while (true) {
    // pread reads from an explicit offset, so reading starts at byte 0 whatever the descriptor's
    // position, and that position is left unmoved.
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot read the update: " + os_error_text(errno));
    }
    if (n == 0) return {};
    consume(buffer.data(), static_cast<size_t>(n));
    offset += n;
  }
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  // minisign stores the id little-endian and prints it as a number.
  std::string out;
  // Bytes go out last first, so an id stored as 01 02 03 04 05 06 07 08 prints as
  // 0807060504030201.
  for (size_t i = id.size(); i-- > 0;) out += fmt::format("{:02X}", id[i]);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  init_sodium();
  text = trim(text);
  if (text.empty()) return fail("empty public key");
  // A file's text is recognised by its first line. A base64 text of exactly 42 decoded bytes is
  // taken as the key line. Any other base64 text is decoded and read as a whole key file.
  if (text.starts_with(kUntrusted)) return key_from_file_text(text);
  if (auto bytes = decode_base64(text); bytes && bytes->size() == kKeyBytes) {
    return key_from_line(text);
  } else if (bytes) {
    const std::string file(bytes->begin(), bytes->end());
    if (std::string_view(file).starts_with(kUntrusted)) return key_from_file_text(file);
  }
  return fail("invalid public key");
}

Result<Signature> parse_signature(std::string_view text) {
  init_sodium();
  const auto lines = lines_of(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return fail("invalid signature file");
  }
  // Only blank lines may follow the four required ones.
  for (size_t i = 4; i < lines.size(); ++i) {
    if (!trim(lines[i]).empty()) return fail("invalid signature file");
  }
  auto sig = decode_base64(lines[1]);
  if (!sig || sig->size() != kSignatureBytes) return fail("invalid signature");
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return fail("invalid signature (trusted comment)");

  Signature out;
  // "ED" marks a signature over the BLAKE2b-512 hash of the file, and "Ed" one over the content
  // itself. Any other tag is rejected.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.prehashed = true;
  } else if ((*sig)[0] != 'E' || (*sig)[1] != 'd') {
    return fail("unsupported signature algorithm");
  }
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  // The text after the "trusted comment: " prefix is kept exactly, because the global signature
  // covers these bytes.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

Status verify_file(const PublicKey& key, const Signature& signature, int fd) {
  init_sodium();
  // A key id mismatch is reported before any of the file is read.
  if (signature.key_id != key.key_id) {
    return fail(fmt::format("the update is signed with key {}, not with the trusted key {}",
                            key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  int verified = -1;
  if (signature.prehashed) {
    crypto_generichash_state state;
    // With no key and crypto_generichash_BYTES_MAX, this is unkeyed BLAKE2b with a 64-byte digest.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    VEMO_TRY(read_all(fd, [&](const unsigned char* data, size_t n) {
      crypto_generichash_update(&state, data, n);
    }));
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    verified = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                           key.key.data());
  } else {
    // Without prehashing, the whole file is held in memory, because the signature covers the
    // content as one message.
    std::vector<unsigned char> content;
    VEMO_TRY(read_all(fd, [&](const unsigned char* data, size_t n) {
      content.insert(content.end(), data, data + n);
    }));
    verified = crypto_sign_verify_detached(signature.signature.data(), content.data(),
                                           content.size(), key.key.data());
  }
  if (verified != 0) return fail("the update's signature does not match its content");

  // The trusted comment is signed together with the signature, so neither can be swapped.
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  // The signed message is the 64 signature bytes followed by the trusted comment's bytes.
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return fail("the trusted comment of the update's signature does not verify");
  }
  return {};
}

}  // namespace vemo::updater
