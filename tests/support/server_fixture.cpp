/*
 * Builds the on-disk layout the program's bundled server needs. Node is linked in as the runtime,
 * and the server folder holds either fixture scripts or the real server; a bundle copy puts the
 * executable, the image decoder and the transfer module beside that layout. The file also watches
 * processes by parsing /proc stat files for state, parent and process group, and gets free
 * loopback ports to store as the program's preferred server port.
 */
#include "support/server_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/socket.h"
#include "config/app_config.h"
#include "services/updater/transfer_module.h"
#include "support/app_process.h"
#include "support/temp_dir.h"

namespace vemo::test {
namespace fs = std::filesystem;

fs::path fixtures_dir() {
  return fs::path(VEMO_SOURCE_DIR) / "tests/fixtures";
}

fs::path node_executable() {
  const char* path = std::getenv("PATH");
  // With PATH unset, the search falls back to /usr/bin and /bin. Empty PATH entries are skipped,
  // and the first folder holding an executable `node` wins.
  std::istringstream entries(path ? path : "/usr/bin:/bin");
  std::string entry;
  while (std::getline(entries, entry, ':')) {
    const fs::path candidate = fs::path(entry) / "node";
    if (!entry.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("node is not on PATH");
}

// Listening on port 0 lets the system choose a port. Another process can still take it before the
// caller uses it.
uint16_t free_loopback_port() {
  auto listener = base::listen_loopback(0);
  if (!listener) throw std::runtime_error(listener.error());
  return *base::local_port(listener->get());
}

void prefer_random_port(const fs::path& home) {
  write_file(home / ".local/share/app.vemo.agent/ui-prefs.json",
             "{\"serverPort\": " + std::to_string(free_loopback_port()) + "}");
}

fs::path server_dir(const fs::path& resource_dir) {
  return resource_dir / "resources/server";
}

void lay_out_resources(const fs::path& resource_dir, std::optional<std::string_view> entry) {
  // Removing the old resources folder first lets a test call this again with a different entry.
  fs::remove_all(resource_dir / "resources");
  const fs::path runtime_dir = resource_dir / "resources/Vemo Agent Server.app/Contents/MacOS";
  fs::create_directories(runtime_dir);
  // Node is linked, not copied, into the runtime folder, so the link follows whatever the PATH
  // search found.
  fs::create_symlink(node_executable(), runtime_dir / "node");
  const fs::path server = server_dir(resource_dir);
  // "real" copies the source tree's whole server folder and skips the fixtures entirely.
  if (entry && *entry == "real") {
    fs::copy(fs::path(VEMO_SOURCE_DIR) / "server", server, fs::copy_options::recursive);
    return;
  }
  fs::create_directories(server);
  // The fixture servers are the plain files of the folder; sub-folders belong to other tests.
  for (const auto& file : fs::directory_iterator(fixtures_dir())) {
    if (file.is_regular_file()) fs::copy_file(file.path(), server / file.path().filename());
  }
  // The chosen fixture is copied a second time, so it exists both under its own name and as
  // desktop-server.cjs. With no entry, no desktop-server.cjs is written.
  if (entry) fs::copy_file(fixtures_dir() / *entry, server / "desktop-server.cjs");
}

fs::path make_bundle_copy(const fs::path& root, std::optional<std::string_view> entry) {
  fs::create_directories(root / "bin");
  const fs::path executable = root / "bin" / config::kProgramName;
  fs::copy_file(bundle_executable(), executable);
  const fs::path resources = root / "lib" / config::kProgramName;
  lay_out_resources(resources, entry);
  // The decoder and the transfer module are copied after the layout because lay_out_resources
  // clears only the resources sub-folder, not the files beside it.
  fs::copy_file(bundle_resources() / config::kImageDecoderName,
                resources / config::kImageDecoderName);
  const fs::path modules = resources / updater::kTransferModuleFolder;
  fs::create_directories(modules);
  fs::copy_file(bundle_resources() / updater::kTransferModuleFolder / updater::kTransferModuleName,
                modules / updater::kTransferModuleName);
  return executable;
}

std::optional<pid_t> process_group(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // "pid (comm) state ppid pgrp ...": comm may hold spaces, so start after its last ')'.
  const size_t close = stat.rfind(')');
  // A process that has exited leaves no stat file. read_file then gives an empty string, no ')' is
  // found, and the result is nothing.
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  char state = 0;
  pid_t ppid = 0, pgrp = 0;
  fields >> state >> ppid >> pgrp;
  // A failed parse, a zombie (Z) or a dead (X) process all count as gone.
  if (!fields || state == 'Z' || state == 'X') return std::nullopt;
  return pgrp;
}

bool process_alive(pid_t pid) {
  return process_group(pid).has_value();
}

std::vector<pid_t> processes_in_group(pid_t pgid) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only all-digit names under /proc are processes; entries such as "self" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (process_group(pid) == pgid) found.push_back(pid);
  }
  return found;
}

bool thread_running(const std::string& name) {
  std::error_code error;
  // The error_code form makes an unreadable task folder end the search quietly instead of
  // throwing.
  for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
    std::string comm = read_file(task.path() / "comm");
    // The comm file ends in a newline, which must be dropped before comparing with `name`.
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) return true;
  }
  return false;
}

std::set<pid_t> child_groups(pid_t parent) {
  std::set<pid_t> groups;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = read_file(entry.path() / "stat");
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 1));
    char state = 0;
    pid_t ppid = 0, pgrp = 0;
    fields >> state >> ppid >> pgrp;
    // A child of parent 10 in group 42 adds 42. A child still in group 10 adds nothing, and
    // neither do zombies.
    if (fields && state != 'Z' && ppid == parent && pgrp != parent) groups.insert(pgrp);
  }
  return groups;
}

}  // namespace vemo::test
