#include "base/files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "base/hex.h"
#include "base/unique_fd.h"

namespace vemo::base {
namespace fs = std::filesystem;
namespace {

std::string not_regular(const fs::path& path) {
  return fmt::format("{} is not a regular file", path.string());
}

}  // namespace

Result<std::string> read_file(const fs::path& path, size_t limit) {
  // Looking before opening keeps FIFOs and devices from being opened at all: opening one can
  // wake a waiting writer or have side effects of its own.
  struct stat seen {};
  if (::stat(path.c_str(), &seen) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(seen.st_mode)) return fail(not_regular(path));

  // Non-blocking, in case the name was swapped for a FIFO since the look; the open descriptor
  // is what decides.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return fail(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(not_regular(path));
  const auto too_big = [&] {
    return fail(fmt::format("{} is larger than {} bytes", path.string(), limit));
  };
  if (static_cast<uintmax_t>(info.st_size) > limit) return too_big();

  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) return content;
    // The size seen above is only a hint: a file may grow while it is read, and some (those
    // under /proc) report none at all.
    if (content.size() + static_cast<size_t>(n) > limit) return too_big();
    content.append(buffer, static_cast<size_t>(n));
  }
}

namespace {

// The file a write to `path` really lands in: symbolic links are followed to their last target,
// which need not exist yet (a plain open would create it there too).
Result<fs::path> resolve_links(fs::path path) {
  // The kernel's own limit on links followed in one lookup.
  constexpr int kMaxHops = 40;
  for (int hop = 0; hop < kMaxHops; ++hop) {
    std::array<char, PATH_MAX> target{};
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      if (errno == EINVAL || errno == ENOENT) return path;  // not a link, or nothing there yet
      return fail(os_error_text(errno));
    }
    if (static_cast<size_t>(n) == target.size()) return fail(os_error_text(ENAMETOOLONG));
    fs::path next(std::string(target.data(), static_cast<size_t>(n)));
    path = next.is_absolute() ? std::move(next) : path.parent_path() / next;
  }
  return fail(os_error_text(ELOOP));
}

// A fresh file beside `target`, created with `mode` under the process's umask as any create is;
// the mask is never read or changed here, so other threads creating files are not disturbed.
Result<std::pair<UniqueFd, std::string>> create_temporary(const fs::path& target, mode_t mode) {
  const fs::path folder = target.parent_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<unsigned char, 6> random{};
    if (::getentropy(random.data(), random.size()) != 0) return fail(os_error_text(errno));
    std::string name =
        (folder / ("." + target.filename().string() + "." + to_hex(random))).string();
    UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd) return std::pair(std::move(fd), std::move(name));
    if (errno != EEXIST) return fail(os_error_text(errno));
  }
  return fail(os_error_text(EEXIST));
}

}  // namespace

Result<UniqueFd> open_for_append(const fs::path& path, uint64_t* size) {
  // Non-blocking: opening a FIFO for writing would otherwise wait for a reader, for ever. A
  // FIFO without one fails at once (ENXIO); one with a reader is caught by the look below.
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
  if (!fd) {
    // What a FIFO without a reader (or a device without its device) answers.
    if (errno == ENXIO) return fail(not_regular(path));
    return fail(fmt::format("{}: {}", path.string(), os_error_text(errno)));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return fail(fmt::format("{}: {}", path.string(), os_error_text(errno)));
  }
  // O_NONBLOCK stays: it means nothing to a regular file, which is all this ever returns.
  if (!S_ISREG(info.st_mode)) return fail(not_regular(path));
  if (size) *size = static_cast<uint64_t>(info.st_size);
  return fd;
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status write_file_atomically(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(os_error_text(ec.value()));
  }

  auto target = VEMO_TRY(resolve_links(path));
  struct stat existing {};
  const bool exists = ::lstat(target.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return fail(os_error_text(errno));
  // A FIFO, a device or a folder in that place belongs to someone else: never swap it away.
  if (exists && !S_ISREG(existing.st_mode)) return fail(not_regular(target));

  auto temporary = VEMO_TRY(create_temporary(target, exists ? 0600 : 0666));
  UniqueFd& fd = temporary.first;
  const std::string& temp = temporary.second;
  auto discard = [&temp](Status status) {
    ::unlink(temp.c_str());
    return status;
  };
  if (exists && ::fchmod(fd.get(), existing.st_mode & 0777) != 0) {
    return discard(fail(os_error_text(errno)));
  }
  if (auto written = write_all(fd.get(), content); !written) return discard(written);
  if (::fsync(fd.get()) != 0) return discard(fail(os_error_text(errno)));
  fd.reset();
  if (::rename(temp.c_str(), target.c_str()) != 0) return discard(fail(os_error_text(errno)));
  return {};
}

}  // namespace vemo::base
