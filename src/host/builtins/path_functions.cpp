/*
 * Takes POSIX paths apart and puts them together as plain strings. basename and dirname strip
 * trailing slashes first and treat an all-slash path as the root. extname works on basename's
 * result. normalize splits on '/' and rebuilds the path from a stack of kept parts, and join and
 * resolve only concatenate, leaving the cleanup to normalize.
 */
#include "host/builtins/path_functions.h"

#include <vector>

namespace vemo::host::builtins::path {
namespace {

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

bool only_slashes(std::string_view path) {
  return !path.empty() && path.find_first_not_of('/') == std::string_view::npos;
}

}  // namespace

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string basename(std::string_view path, std::string_view suffix) {
  if (path.empty()) return {};
  if (only_slashes(path)) return "/";
  path = without_trailing_slashes(path);
  // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  std::string_view name = path.substr(path.rfind('/') + 1);
  // The size test keeps a name equal to the suffix whole: ".txt" with suffix ".txt" stays ".txt".
  if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) {
    name.remove_suffix(suffix.size());
  }
  return std::string(name);
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  if (only_slashes(path)) return "/";
  path = without_trailing_slashes(path);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view parent = path.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  return parent.empty() ? "/" : std::string(parent);
}

std::string extname(std::string_view path) {
  const std::string name = basename(path);
  const size_t dot = name.rfind('.');
  // A dot at 0 means a name like ".profile". "a." passes this test, and substr past the dot gives
  // "".
  if (name == "/" || dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing_slash = path.back() == '/';
  std::vector<std::string_view> kept;
  size_t start = 0;
  // The `<=` lets the part after the last slash be read. A trailing slash yields one empty part,
  // which is skipped.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // ".." cancels the last real part; otherwise it is kept only in a relative path. For example,
    // "../a/../.." keeps "..", pushes "a", pops "a", then keeps "..", giving "../..".
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      // Above the root is the root.
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // A relative path that cancels out, such as "a/..", becomes "."; an absolute one is already "/".
  if (out.empty()) out.push_back('.');
  // "a/b/" stays "a/b/", "/" gains nothing, and "a/../" gives "./".
  if (trailing_slash && out.back() != '/') out += '/';
  return out;
}

std::string join(std::span<const std::string> parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  // No parts, or only empty ones, give "", which normalize turns into ".". An absolute later part
  // does not restart the path: {"a","/b"} gives "a/b".
  return normalize(joined);
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
  std::string resolved;
  bool absolute = false;
  // Parts are prepended from the right until one is absolute: {"/x","y","/a","b"} gives "/a/b".
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    absolute = is_absolute(*it);
  }
  // If only empty parts were given, this yields cwd plus "/", and that trailing slash is removed
  // below.
  if (!absolute) resolved = std::string(cwd) + "/" + resolved;
  std::string out = normalize(resolved);
  // A size of 1 keeps the root "/" as it is.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace vemo::host::builtins::path
