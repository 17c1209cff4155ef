#include "base/detached_spawn.h"

#include <glib.h>

#include "base/process.h"

namespace vemo::base {

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("no program to start");
  // The same spawn as every other child (signal dispositions and mask reset, only the standard
  // streams passed on), keeping this process's own streams.
  SpawnOptions options;
  options.program = argv.front();
  options.args.assign(argv.begin() + 1, argv.end());
  options.stdin_fd = kInheritStream;
  options.stdout_fd = kInheritStream;
  options.stderr_fd = kInheritStream;
  // glibc's posix_spawn reports a failed exec as its result, so "not found" arrives here.
  auto child = VEMO_TRY(spawn(options));
  g_child_watch_add(
      child.pid(), [](GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }, nullptr);
  return {};
}

}  // namespace vemo::base
