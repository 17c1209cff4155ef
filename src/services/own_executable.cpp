#include "services/own_executable.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vemo::services {
namespace {

namespace fs = std::filesystem;

// The NUL-separated entries of a /proc file.
std::vector<std::string> nul_separated(const char* file) {
  std::ifstream in(file, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    entries.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return entries;
}

}  // namespace

Result<fs::path> own_executable() {
  std::error_code ec;
  const fs::path linked = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the program's own executable: " + os_error_text(ec.value()));
  // A replaced or removed executable reads "<path> (deleted)": no file has that name.
  fs::path canonical = fs::canonical(linked, ec);
  if (ec) {
    return fail("cannot resolve the program's own executable " + linked.string() + ": " +
                os_error_text(ec.value()));
  }
  return canonical;
}

LaunchLine own_launch_line() {
  LaunchLine line;
  // /proc/self/environ is the environment the process was started with: variables the program
  // removed from its own (the API token) are still there, as a new start would get them.
  for (const std::string& entry : nul_separated("/proc/self/environ")) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    line.env.emplace(entry.substr(0, equals), entry.substr(equals + 1));
  }
  return line;
}

}  // namespace vemo::services
