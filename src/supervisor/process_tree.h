#pragma once
// Ending the background server together with every process in its group: SIGTERM now, SIGKILL
// after a grace period, on a reaper thread that the exit waits for.
#include <chrono>

#include "base/process.h"

namespace vemo::supervisor {

inline constexpr std::chrono::milliseconds kTerminationGrace{2000};

// SIGTERM to the child's process group at once; a reaper thread then waits up to 2 s for the
// child and for whatever else of its group is alive, sends SIGKILL to the group if anything is
// left, and reaps the child. Returns at once (or after the reaper's work, when no thread can be
// started).
void terminate_process_tree(base::Child child);

// Blocks until every reaper started so far has finished, or `limit` passes; true when none is
// left. Every exit of the program runs this (see terminate_process_tree), so a stubborn server
// gets its SIGKILL before the process ends.
bool wait_for_terminations(std::chrono::milliseconds limit);

}  // namespace vemo::supervisor
