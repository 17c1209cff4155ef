/*
 * Makes minisign key pairs and signatures by running the minisign command through a shell, then
 * reads back the files it wrote. The tool's output is discarded, so a missing output file after
 * the command is the only sign of failure.
 */
#include "support/release_signing.h"

#include <glib.h>

#include <stdexcept>

#include "support/app_process.h"
#include "support/temp_dir.h"

namespace vemo::test {
namespace {

// Wraps text in single quotes for the shell and turns each embedded quote into '\'' so it closes,
// escapes and reopens. For example, it's becomes 'it'\''s', and a path with spaces stays one
// argument.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string SigningKey::setting() const {
  return base64(read_file(public_file));
}

SigningKey make_signing_key(const std::filesystem::path& dir, const std::string& name) {
  SigningKey key{dir / (name + ".pub"), dir / (name + ".key")};
  command_output("minisign -G -W -f -p " + quoted(key.public_file) + " -s " +
                 quoted(key.secret_file) + " >/dev/null 2>&1");
  if (!std::filesystem::exists(key.public_file)) throw std::runtime_error("minisign -G failed");
  return key;
}

std::string sign_file(const SigningKey& key, const std::filesystem::path& file,
                      const std::string& trusted_comment, bool legacy) {
  const std::filesystem::path sig = file.string() + ".minisig";
  // Any older signature is removed first, so the existence check below passes only if this run
  // wrote one.
  std::filesystem::remove(sig);
  command_output("minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                 quoted(key.secret_file) + " -t " + quoted(trusted_comment) + " -x " + quoted(sig) +
                 " -m " + quoted(file) + " >/dev/null 2>&1");
  if (!std::filesystem::exists(sig)) throw std::runtime_error("minisign -S failed");
  return read_file(sig);
}

std::string base64(std::string_view bytes) {
  char* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(encoded);
  g_free(encoded);
  return out;
}

}  // namespace vemo::test
