#pragma once
// minisign public keys and signatures, checked with libsodium (Ed25519; "ED" signatures sign the
// BLAKE2b-512 hash of the file, "Ed" ones the file itself).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vemo::updater {

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"
  KeyId key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};

// A public key given as the base64 text of its key file (how the build settings carry it), as
// the key file itself, or as its bare second line.
[[nodiscard]] Result<PublicKey> parse_public_key(std::string_view text);

// The text of a ".minisig" file.
[[nodiscard]] Result<Signature> parse_signature(std::string_view text);

// How minisign prints a key id: 16 upper-case hexadecimal digits.
std::string key_id_text(const KeyId& id);

// Checks the signature of everything in the file open on `fd` (read from its start) and of the
// signature's trusted comment. Succeeds only if both verify with `key`.
[[nodiscard]] Status verify_file(const PublicKey& key, const Signature& signature, int fd);

}  // namespace vemo::updater
