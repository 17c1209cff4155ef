#pragma once
// ".window-state.json": the geometry each window had at the last exit, keyed by window label.
// Pure logic, no files and no windows: reading and writing the text, deciding what a saved entry
// restores on the screens now connected, and following a window's moves to know where it was
// before it was maximized.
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

// Follows one window to know its last geometry and where it was before it was maximized.
//
// A window manager may report the maximized geometry before it reports the maximized state, so
// a sample taken in between looks like a plain resize to the screen's size. The tracker keeps the
// plain geometry before the latest one too: when the window turns out maximized at the very
// geometry last seen as plain, the one before it is where the window was.
// What a window is besides its geometry.
struct Shape {
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool decorated = true;
};

class Tracker {
 public:
  // The window as it is now; a minimized window's geometry says nothing and is not taken, nor is
  // a maximized or full-screen one's taken as the plain geometry.
  void observe(Placement now, Shape shape);
  // The entry for the window as last observed.
  std::optional<Entry> entry(bool visible) const;

 private:
  std::optional<Placement> last_;
  Shape shape_;
  std::optional<Placement> plain_;
  std::optional<Placement> plain_before_;
};

}  // namespace vemo::services::window_state
