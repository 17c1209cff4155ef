#pragma once
// ".window-state.json": the geometry each window had at the last exit, keyed by window label.
// Pure logic, no files and no windows: reading and writing the text, deciding what a saved entry
// restores on the screens now connected, and following a window's moves to know where it was
// before it was maximized.
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/types.h"

namespace vemo::services::window_state {

inline constexpr std::string_view kFileName = ".window-state.json";

// One window's entry, members in the file's order. Physical pixels. prev_x/prev_y: where the
// window was before it was maximized (x/y then hold the maximized position). Only size, position
// and the maximized state are ever applied; visible, decorated and fullscreen are recorded as the
// window was, so the entry stays complete. A full-screen window's size and position are those it
// leaves full screen for: the screen's are no place to reopen a window that is not full screen.
struct Entry {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  int prev_x = 0;
  int prev_y = 0;
  bool maximized = false;
  bool visible = false;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const Entry&) const = default;
};

using Entries = std::map<std::string, Entry, std::less<>>;

// The entries of a file's text. Text that is not a JSON object fails. An entry lacking one of the
// applied members, or holding a value of the wrong type or out of range (a size below 1, numbers
// beyond 32 bits, fractions), is left out: half a geometry is no geometry.
[[nodiscard]] Result<Entries> parse(std::string_view text);

// The file's text for `entries`: every member of every entry, in the file's order.
std::string serialize(const Entries& entries);

// What restoring `entry` does: the position (left to the window manager when the saved
// rectangle overlaps no connected monitor), the size, and whether to maximize.
struct Restore {
  std::optional<host::PhysicalPosition> position;
  host::PhysicalSize size;
  bool maximize = false;
  bool operator==(const Restore&) const = default;
};
Restore plan_restore(const Entry& entry, const std::vector<host::Monitor>& monitors);

// Where and how big a window is: its outer top-left corner and its inner size.
struct Placement {
  host::PhysicalPosition position;
  host::PhysicalSize size;
  bool operator==(const Placement&) const = default;
};

// What a window is besides its geometry.
struct Shape {
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool decorated = true;
};

// Follows one window to know its last geometry and where it was before it was maximized or made
// full screen.
//
// A window manager takes a window there in steps it reports one by one, and may report the state
// last: a move to the screen's corner, a resize to the screen's size, then "maximized". Seen
// before the state, each step looks like a plain geometry of the window's own. A step shares the
// place or the size the window ends up with, and comes within a moment of the state; so the place
// to come back to is the latest plain geometry that shares neither, or that the window kept for
// kSettled before it was first seen maximized or full screen (the oldest one kept, when none
// does).
class Tracker {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kSettled = std::chrono::milliseconds(500);

  // The window as it is at `at`; a minimized window's geometry says nothing and is not taken,
  // nor is a maximized or full-screen one's taken as the plain geometry.
  void observe(Placement now, Shape shape, Clock::time_point at);
  // The entry for the window as last observed.
  std::optional<Entry> entry(bool visible) const;

 private:
  struct Plain {
    Placement placement;
    Clock::time_point since;
  };
  static constexpr size_t kKeptPlain = 8;

  std::optional<Placement> last_;
  Shape shape_;
  std::optional<Clock::time_point> changed_since_;  // first seen maximized or full screen
  std::deque<Plain> plain_;                         // newest last
};

}  // namespace vemo::services::window_state
