#pragma once
// Release archives (.tar.gz) written entry by entry, so tests can make the hostile ones a
// careless packer or an attacker would: "../" names, absolute paths, links out, devices.
#include <filesystem>
#include <string>
#include <vector>

namespace vemo::test {

struct ArchiveEntry {
  enum class Kind { File, Folder, Symlink, Hardlink, CharDevice, Fifo };
  std::string name;
  Kind kind = Kind::File;
  std::string content{};  // a file's bytes; a link's target
  int mode = 0644;
};

void write_tar_gz(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries);

}  // namespace vemo::test
