#pragma once
#include <chrono>
#include <functional>

namespace vemo::test {

// Runs the default GLib main context until `done` holds or `timeout` passes; returns `done()`.
// Tests wait on the condition itself, never on a fixed sleep.
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace vemo::test
