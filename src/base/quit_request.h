#pragma once
// The process-wide quit request. A quit signal arrives while setup may still be blocked (the login
// shell, the readiness wait); those waits watch this request and end at once instead of when they
// time out.
#include <chrono>

namespace vemo::base {

// Marks the request and wakes every waiter; later calls change nothing. Any thread (not a signal
// handler: signals are taken on a thread of their own).
void request_quit();

bool quit_requested();

// Waits up to `limit`; true when a quit is requested, before or during the wait.
bool wait_for_quit(std::chrono::milliseconds limit);

// A descriptor that becomes readable once a quit is requested and stays so, for poll() loops.
int quit_request_fd();

}  // namespace vemo::base
