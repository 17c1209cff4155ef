/*
 * Writes a gzip-compressed tar archive with libarchive from a list of entries. Each entry's name,
 * kind, permission bits and link target are used exactly as given, with no check on the names.
 * Entries go out in list order: each one is a header, followed by its content only when it is a
 * regular file.
 */
#include "support/release_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <stdexcept>

#include "support/temp_dir.h"

namespace vemo::test {

void write_tar_gz(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries) {
  archive* out = archive_write_new();
  archive_write_add_filter_gzip(out);
  archive_write_set_format_pax_restricted(out);
  if (archive_write_open_filename(out, file.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error("cannot write " + file.string());
  }
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    // Only the permission bits come from `mode`. The switch below sets the file type separately,
    // so 0755 on a Folder entry gives a folder with rwxr-xr-x.
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    // Every entry carries the same fixed modification time rather than the current clock.
    archive_entry_set_mtime(entry, 1700000000, 0);
    using Kind = ArchiveEntry::Kind;
    switch (e.kind) {
      case Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case Kind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      // A hard link is written as a regular-file header that names `content` as the entry it links
      // to. It carries no data of its own.
      case Kind::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case Kind::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case Kind::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(out, entry);
    // Data follows the header only for non-empty files. Links, folders, devices and fifos never
    // have any.
    if (e.kind == Kind::File && !e.content.empty()) {
      archive_write_data(out, e.content.data(), e.content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
}

}  // namespace vemo::test
