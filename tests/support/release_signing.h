#pragma once
// Release keys and signatures made by the real `minisign` tool, as a release host's would be.
#include <filesystem>
#include <string>
#include <string_view>

namespace vemo::test {

struct SigningKey {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  // The key as the build setting carries it: the base64 text of the public key file.
  std::string setting() const;
};

// A new key pair without a password in `dir`, named `name`.pub and `name`.key.
SigningKey make_signing_key(const std::filesystem::path& dir, const std::string& name);

// Signs `file` and returns the text of its ".minisig" file. `legacy` makes an "Ed" signature of
// the file itself instead of its hash.
std::string sign_file(const SigningKey& key, const std::filesystem::path& file,
                      const std::string& trusted_comment = "timestamp:0\tfile:update.tar.gz",
                      bool legacy = false);

std::string base64(std::string_view bytes);

}  // namespace vemo::test
