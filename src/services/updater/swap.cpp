#include "services/updater/swap.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "base/files.h"
#include "base/process.h"

namespace vemo::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "bin/vemo-agent";

// Removes a folder when it goes, unless kept.
class ScopedFolder {
 public:
  explicit ScopedFolder(fs::path path) : path_(std::move(path)) {}
  ~ScopedFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;
  const fs::path& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

Status holds_program(const fs::path& folder) {
  struct stat st {};
  const fs::path program = folder / kProgram;
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
    return fail(fmt::format("the update does not hold the program ({})", kProgram));
  }
  return {};
}

// The installation's links that the update does not bring, made again in the unpacked update with
// the targets they have in the installation. They lead outside the bundle (the server's runtime
// names the system's node), so no release may carry them: the unpacker refuses such links.
Status carry_installation_links(const fs::path& bundle, const fs::path& fresh,
                                std::span<const fs::path> links) {
  for (const fs::path& relative : links) {
    const fs::path theirs = fresh / relative;
    struct stat st {};
    if (::lstat(theirs.c_str(), &st) == 0) continue;  // the release brings its own
    std::error_code error;
    const fs::path target = fs::read_symlink(bundle / relative, error);
    if (error) continue;  // the installation has none either
    fs::create_directories(theirs.parent_path(), error);
    if (!error) fs::create_symlink(target, theirs, error);
    if (error) {
      return fail(fmt::format("cannot give the update the installation's {}: {}", relative.string(),
                              error.message()));
    }
  }
  return {};
}

// Two renames with the bundle briefly absent, for file systems without an exchange.
Status swap_by_renames(const fs::path& bundle, const fs::path& fresh) {
  const fs::path old = fresh.string() + ".old";
  if (::rename(bundle.c_str(), old.c_str()) != 0) {
    return fail("cannot move the installed bundle aside: " + os_error_text(errno));
  }
  if (::rename(fresh.c_str(), bundle.c_str()) != 0) {
    const int error = errno;
    (void)::rename(old.c_str(), bundle.c_str());
    return fail("cannot put the update in place: " + os_error_text(error));
  }
  // The caller removes `fresh`, which now must name the old bundle.
  if (::rename(old.c_str(), fresh.c_str()) != 0) {
    std::error_code ignored;
    fs::remove_all(old, ignored);
  }
  return {};
}

}  // namespace

Result<fs::path> bundle_of(const fs::path& executable) {
  const fs::path bin = executable.parent_path();
  if (bin.filename() != "bin" || !bin.has_parent_path()) {
    return fail(
        fmt::format("{} is not in an installed bundle (<bundle>/bin/)", executable.string()));
  }
  return bin.parent_path();
}

namespace {

// The program's own bundle holds these and nothing else.
bool is_bundle_entry(const std::string& name) {
  return name == "bin" || name == "lib" || name == "share" || name.starts_with('.');
}

// The package that installed `program`, as the package manager's query tool names it; nothing
// when none did or the tool cannot tell (a system without dpkg has no packages to ask about).
std::optional<std::string> owning_package(const fs::path& program, const fs::path& query) {
  // The tool reads its argument as a pattern; the path's own wildcards must match only themselves.
  std::string pattern;
  for (char c : program.native()) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') pattern += '\\';
    pattern += c;
  }
  base::CaptureOptions options;
  options.time_limit = std::chrono::seconds(30);
  auto run = base::run_and_capture(query, {"--search", "--", pattern}, options);
  if (!run || run->cancelled || !WIFEXITED(run->wait_status) ||
      WEXITSTATUS(run->wait_status) != 0) {
    return std::nullopt;
  }
  // One line per match: "<package>[, <package>...]: <path>"; diversions have lines of their own.
  const std::string tail = ": " + program.native();
  std::istringstream lines(run->out);
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with(tail) && !line.starts_with("diversion by ")) {
      return line.substr(0, line.size() - tail.size());
    }
  }
  return std::nullopt;
}

}  // namespace

Status check_replaceable(const fs::path& bundle, const fs::path& package_query) {
  struct stat st {};
  if (::lstat(bundle.c_str(), &st) != 0) {
    return fail(fmt::format("cannot read the installation at {}: {}", bundle.string(),
                            os_error_text(errno)));
  }
  if (!S_ISDIR(st.st_mode)) {
    return fail(fmt::format("the installation at {} is not a folder", bundle.string()));
  }
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(bundle, error)) {
    if (!is_bundle_entry(entry.path().filename().string())) {
      return fail(
          fmt::format("the installation at {} shares its folder with other programs ({} is not the "
                      "program's); update it the way it was installed",
                      bundle.string(), entry.path().filename().string()));
    }
  }
  if (error) {
    return fail(
        fmt::format("cannot read the installation at {}: {}", bundle.string(), error.message()));
  }
  if (auto package = owning_package(bundle / kProgram, package_query)) {
    return fail(fmt::format(
        "the installation at {} belongs to the package {}; update it with the system's package "
        "manager",
        bundle.string(), *package));
  }
  if (st.st_uid != ::geteuid()) {
    return fail(fmt::format(
        "the installation at {} belongs to another user; update it the way it was installed "
        "(for example with the system's package manager)",
        bundle.string()));
  }
  if (::access(bundle.c_str(), W_OK) != 0) {
    return fail(fmt::format("the installation at {} cannot be changed: {}", bundle.string(),
                            os_error_text(errno)));
  }
  // Renaming needs a writable parent; a read-only file system shows only when trying.
  auto probe = make_sibling_dir(bundle, "probe");
  if (!probe) return fail(probe.error());
  std::error_code ignored;
  fs::remove(*probe, ignored);
  return {};
}

Result<fs::path> make_sibling_dir(const fs::path& bundle, std::string_view purpose) {
  std::string pattern =
      (bundle.parent_path() / fmt::format(".{}.{}-XXXXXX", bundle.filename().string(), purpose))
          .string();
  if (!::mkdtemp(pattern.data())) {
    return fail(fmt::format("the installation at {} cannot be changed: {}", bundle.string(),
                            os_error_text(errno)));
  }
  return fs::path(pattern);
}

Status install_archive(int fd, const fs::path& bundle, const UnpackLimits& limits,
                       std::span<const fs::path> installation_links) {
  struct stat old {};
  if (::stat(bundle.c_str(), &old) != 0) {
    return fail(fmt::format("cannot read the installation at {}: {}", bundle.string(),
                            os_error_text(errno)));
  }
  ScopedFolder fresh(VEMO_TRY(make_sibling_dir(bundle, "update")));
  std::error_code error;
  // Libraries refuse to unpack through a link: the folder's own path must have none.
  const fs::path dest = fs::canonical(fresh.path(), error);
  if (error) return fail("cannot unpack the update: " + error.message());
  VEMO_TRY(unpack_archive(fd, dest, limits));
  VEMO_TRY(holds_program(dest));
  VEMO_TRY(carry_installation_links(bundle, dest, installation_links));
  ::chmod(dest.c_str(), old.st_mode & 07777);

  if (::renameat2(AT_FDCWD, dest.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) {
      return fail("cannot put the update in place: " + os_error_text(errno));
    }
    VEMO_TRY(swap_by_renames(bundle, dest));
  }
  // `fresh` now names the old bundle, which goes with it.
  return {};
}

}  // namespace vemo::updater
