/*
 * Extracts a gzip-compressed tar read from a descriptor into a destination folder, using one
 * libarchive handle to read and another to write to disk. Each header is checked before anything
 * is written: entry_path normalizes the name and refuses absolute paths and "..", link_destination
 * resolves a link's target from the entry's folder, and hard links and special files are refused.
 * Sizes are checked on the header and again while the data is copied, both per entry and across
 * the archive. The first refusal returns at once.
 */
#include "services/updater/transfer/transfer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

namespace vemo::updater::transfer {
namespace {

namespace fs = std::filesystem;

// Deleters so that both handles are freed on every early return.
struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// The entry's path inside the folder: "./" prefixes and repeated slashes dropped; nothing for
// the folder itself. An absolute path or a ".." component is an error.
Result<std::optional<fs::path>> entry_path(const char* raw) {
  if (!raw || !*raw) return fail("the update archive has an entry without a name");
  const std::string_view name = raw;
  if (name.starts_with('/')) {
    return fail(fmt::format("the update archive has an absolute path: {}", name));
  }
  fs::path out;
  size_t start = 0;
  // Using `start <= size` gives a trailing slash one last empty part, which is skipped. For
  // example, "./a//b/" splits into ".", "a", "", "b" and "", which gives a/b.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view part = name.substr(start, slash - start);
    if (part == "..")
      return fail(fmt::format("the update archive has a path with \"..\": {}", name));
    if (!part.empty() && part != ".") out /= part;
    start = slash + 1;
  }
  // A name such as "." or "./" names the folder itself, so the caller skips it.
  if (out.empty()) return std::optional<fs::path>();
  return std::optional<fs::path>(out);
}

std::string archive_error(archive* a, std::string_view what) {
  const char* text = archive_error_string(a);
  return fmt::format("cannot unpack the update: {}{}{}", what, text ? ": " : "", text ? text : "");
}

// Where a link at `entry` (a relative path inside the folder) pointing to `target` leads,
// relative to the folder, or nothing when it leaves it or is absolute.
std::optional<fs::path> link_destination(const fs::path& entry, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return std::nullopt;
  std::vector<std::string> parts;
  // Resolution starts from the link's own folder. For entry a/b/l, target ../x resolves to a/x,
  // while ../../../x runs out of parts on its third ".." and is refused.
  for (const auto& part : entry.parent_path()) parts.push_back(part.string());
  size_t start = 0;
  while (start <= target.size()) {
    size_t slash = target.find('/', start);
    if (slash == std::string_view::npos) slash = target.size();
    const std::string_view part = target.substr(start, slash - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = slash + 1;
  }
  fs::path out;
  for (const auto& part : parts) out /= part;
  return out;
}

}  // namespace

Status unpack_archive(int fd, const fs::path& dest, const UnpackLimits& limits) {
  // Rewinds because the offset may be anywhere, for example at the end after the file was written.
  if (::lseek(fd, 0, SEEK_SET) < 0) return fail("cannot read the update: " + os_error_text(errno));
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return fail("cannot unpack the update: out of memory");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Never through a link already on disk, never above the folder; permissions without set-id
  // bits (cleared per entry below); owners are not restored.
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
  // Reads in 64 KiB blocks.
  if (archive_read_open_fd(in.get(), fd, 1 << 16) != ARCHIVE_OK) {
    return fail(archive_error(in.get(), "not a .tar.gz archive"));
  }

  uint64_t entries = 0;
  uint64_t total = 0;
  std::vector<char> buffer(1 << 16);
  while (true) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(in.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    if (next != ARCHIVE_OK) return fail(archive_error(in.get(), "damaged archive"));
    // Counted before the name is examined, so folder entries that are skipped below count too.
    if (++entries > limits.max_entries) {
      return fail(fmt::format("the update archive has more than {} entries", limits.max_entries));
    }
    auto path = VEMO_TRY(entry_path(archive_entry_pathname(entry)));
    // The folder itself already exists as dest, so its entry writes nothing.
    if (!path) continue;
    const std::string shown = path->string();

    if (archive_entry_hardlink(entry)) {
      return fail(fmt::format("the update archive has a hard link: {}", shown));
    }
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      // A link whose target climbs above the folder, or is absolute, is refused even when no later
      // entry goes through it.
      if (!target || !link_destination(*path, target)) {
        return fail(fmt::format("the update archive has a link leading outside: {} -> {}", shown,
                                target ? target : ""));
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return fail(fmt::format("the update archive has a special file: {}", shown));
    }
    const int64_t size = archive_entry_size(entry);
    // The header size is only a claim; the copy loop counts the bytes actually read against the
    // same limit.
    if (size < 0 || static_cast<uint64_t>(size) > limits.max_entry_bytes) {
      return fail(fmt::format("the update archive has an oversized entry: {}", shown));
    }
    // Masking with 0777 drops the setuid, setgid and sticky bits, so 04755 becomes 0755.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    // The write handle uses this rewritten name, so the entry lands under dest.
    archive_entry_set_pathname(entry, (dest / *path).c_str());

    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
      return fail(archive_error(out.get(), shown));
    }
    uint64_t written = 0;
    // Only regular files carry data; folders and links go straight to finish_entry.
    while (type == AE_IFREG) {
      const la_ssize_t n = archive_read_data(in.get(), buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) return fail(archive_error(in.get(), shown));
      written += static_cast<uint64_t>(n);
      total += static_cast<uint64_t>(n);
      // Both limits are checked before the write, so a block that crosses either one never reaches
      // disk.
      if (written > limits.max_entry_bytes) {
        return fail(fmt::format("the update archive has an oversized entry: {}", shown));
      }
      if (total > limits.max_total_bytes) {
        return fail(fmt::format("the update archive unpacks to more than {} bytes",
                                limits.max_total_bytes));
      }
      // A short write counts as a failure.
      if (archive_write_data(out.get(), buffer.data(), static_cast<size_t>(n)) != n) {
        return fail(archive_error(out.get(), shown));
      }
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
      return fail(archive_error(out.get(), shown));
    }
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return fail(archive_error(out.get(), "closing"));
  // `entries` counts every header read, including those skipped as the folder itself.
  if (entries == 0) return fail("the update archive is empty");
  return {};
}

}  // namespace vemo::updater::transfer
