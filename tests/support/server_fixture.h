#pragma once
// Resource folders and bundle copies whose background server is a fixture script from
// tests/fixtures (or the real one), for tests that start servers through the desktop shell.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vemo::test {

std::filesystem::path fixtures_dir();
std::filesystem::path node_executable();  // the system's node, found on PATH

// Lays out `resource_dir`/resources with the runtime link and a server folder holding every
// fixture; `entry` (a file name in tests/fixtures, or "real" for the bundled server) becomes
// "desktop-server.cjs"; nothing: no entry script at all. Replaces an earlier layout.
void lay_out_resources(const std::filesystem::path& resource_dir,
                       std::optional<std::string_view> entry);

// A copy of the bundle under `root`: bin/vemo-agent (copied, so that it finds its resources
// here), lib/vemo-agent laid out as above with the image decoder and the transfer module. Returns
// the executable.
std::filesystem::path make_bundle_copy(const std::filesystem::path& root,
                                       std::optional<std::string_view> entry);

// A port the system picked as free on 127.0.0.1 a moment ago.
uint16_t free_loopback_port();

// Stores a free port the system picked as the preferred server port of the application whose
// home is `home`, so that servers of tests running side by side do not meet in the fixed range.
void prefer_random_port(const std::filesystem::path& home);

// The server folder of a resource folder laid out above.
std::filesystem::path server_dir(const std::filesystem::path& resource_dir);

// The process group of `pid`, or nothing once it is gone (zombies count as gone).
std::optional<pid_t> process_group(pid_t pid);
bool process_alive(pid_t pid);
// Every live process whose group is `pgid`.
std::vector<pid_t> processes_in_group(pid_t pgid);
// Process groups of `parent`'s direct children other than its own: the program's background
// server leads one.
std::set<pid_t> child_groups(pid_t parent);

// Whether a thread of this process has the name `name` (as the program names its threads).
bool thread_running(const std::string& name);

}  // namespace vemo::test
