/*
 * Turns a path the page sent into one absolute, checked path: existence is tested with stat, the
 * folder part is resolved by realpath while the last component is appended as named, and the
 * result is tested again.
 */
#include "shell/local_path.h"

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <optional>

namespace vemo::shell::local_path {
namespace {

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace

std::string path_does_not_exist(const std::string& path) {
  return fmt::format("Path does not exist: {}", path);
}

Result<std::string> resolve_existing(const std::string& path) {
  // The C library would silently stop at the NUL and use a shorter path.
  if (path.find('\0') != std::string::npos || !exists(path)) return fail(path_does_not_exist(path));

  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::optional<std::string> resolved;
  // A name of "." or "..", or an empty one from a trailing slash, has no component to keep, so the
  // whole path is resolved; for example "/tmp/a/.." becomes "/tmp".
  if (name.empty() || name == "." || name == "..") {
    resolved = real_path(path);
  } else {
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    if (auto real_folder = real_path(folder)) {
      // Joining to the root needs no extra slash: folder "/" with name "x" gives "/x", not "//x".
      resolved = *real_folder == "/" ? "/" + name : *real_folder + "/" + name;
    }
  }
  // Looked up once more in its final form: that is the path every caller hands on.
  if (!resolved || !exists(*resolved)) return fail(path_does_not_exist(path));
  return *resolved;
}

Result<std::string> resolve_existing_absolute(const std::string& path) {
  if (path.empty() || path.front() != '/') return fail("An absolute path is required");
  return resolve_existing(path);
}

}  // namespace vemo::shell::local_path
