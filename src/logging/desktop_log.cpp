#include "logging/desktop_log.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>

#include "base/files.h"
#include "base/unique_fd.h"
#include "base/utc_time.h"
#include "host/app.h"

namespace vemo::logging {
namespace fs = std::filesystem;
namespace {

// Set once, by whichever call resolves the folder first; read by the fatal-error hook.
std::once_flag remembered_once;
std::atomic<const fs::path*> remembered{nullptr};

void remember(const fs::path& folder) {
  std::call_once(remembered_once, [&] { remembered.store(new fs::path(folder)); });
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::optional<fs::path> remembered_log_folder() {
  if (const fs::path* p = remembered.load()) return *p;
  return std::nullopt;
}

namespace {

// Anything but a regular file in the log's place (a FIFO above all, which would block the
// program) counts as a log that cannot be written.
base::UniqueFd open_for_append(const fs::path& file, uint64_t* size = nullptr) {
  auto fd = base::open_for_append(file, size);
  return fd ? std::move(*fd) : base::UniqueFd();
}

}  // namespace

void append_log_line(const fs::path& folder, std::string_view message) {
  const fs::path file = folder / "desktop.log";
  const uint64_t now = base::wall_clock_millis();

  // The common case costs one open, one fstat, one write and one close: the folder is created
  // only when the open fails for want of it, and the size comes from the open's own look.
  uint64_t size = 0;
  base::UniqueFd fd = open_for_append(file, &size);
  std::error_code missing;
  if (!fd && !fs::is_directory(folder, missing)) {
    (void)create_log_folder(folder);
    fd = open_for_append(file, &size);
  }
  if (!fd) return;
  if (size > kRotationThreshold) {
    if (std::rename(file.c_str(), (folder / "desktop.log.1").c_str()) == 0) {
      fd = open_for_append(file);
      if (!fd) return;
    }
  }

  // One write per line keeps concurrent lines from interleaving in practice.
  std::string line;
  line.reserve(32 + message.size());
  base::append_utc_timestamp(line, now);
  line += ' ';
  line += message;
  line += '\n';
  write_all(fd.get(), line);
}

Status create_log_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(fmt::format("{}: {}", folder.string(), os_error_text(error.value())));
  return {};
}

Result<fs::path> ensure_log_folder(const host::PathService& paths) {
  fs::path folder = VEMO_TRY(paths.app_log_dir());
  VEMO_TRY(create_log_folder(folder));
  return folder;
}

void desktop_log(const host::PathService& paths, std::string_view message) {
  auto folder = paths.app_log_dir();
  if (!folder) return;
  remember(*folder);
  append_log_line(*folder, message);
}

void desktop_log(const host::App& app, std::string_view message) {
  desktop_log(app.paths(), message);
}

}  // namespace vemo::logging
