#pragma once
// Plain values shared by the host's interface and its backends.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vemo::host {

enum class Theme { Light, Dark };

enum class PageLoadEvent { Started, Finished };

// A behind-window visual effect, in AppKit's terms.
struct Vibrancy {
  int material = 7;  // Sidebar
  int state = 1;     // Active
  std::optional<double> corner_radius;
};

// Window geometry is in physical (device) pixels: logical pixels times the scale factor.
struct PhysicalPosition {
  int x = 0;
  int y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  int width = 0;
  int height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct Monitor {
  std::string name;  // the output's name ("HDMI-1"), empty when the platform gives none
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1;
  // The part not taken by panels and docks.
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  bool operator==(const Monitor&) const = default;
};

// The monitor whose area holds `point`, if any.
inline std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors,
                                         PhysicalPosition point) {
  for (const auto& m : monitors) {
    if (point.x >= m.position.x && point.y >= m.position.y &&
        point.x < m.position.x + m.size.width && point.y < m.position.y + m.size.height) {
      return m;
    }
  }
  return std::nullopt;
}

// Life events of the application, delivered to the run-event handler on the main thread.
struct RunEvent {
  enum class Kind {
    Ready,          // the event loop runs and setup has finished
    ExitRequested,  // someone asked to exit with `code`
    Exit,           // the event loop is about to end
    Reopen,         // the user launched the program again while it runs
  };
  Kind kind = Kind::Ready;
  int code = 0;                      // ExitRequested, Exit
  bool has_visible_windows = false;  // Reopen
  // Reopen: the new launch's arguments (its path left out) and the folder it was started in.
  std::vector<std::string> arguments{};
  std::string working_dir{};
};

// Events of one window, delivered to the window-event handler on the main thread.
struct WindowEvent {
  enum class Kind {
    CloseRequested,
    Destroyed,
    Focused,
    Unfocused,
    Moved,    // the outer position changed: `position`
    Resized,  // the inner size changed (maximizing too): `size`
  };
  Kind kind = Kind::CloseRequested;
  // CloseRequested only: set by a handler to keep the window open.
  bool prevent_close = false;
  PhysicalPosition position;  // Moved: the new outer position
  PhysicalSize size;          // Resized: the new inner size

  static WindowEvent of(Kind kind) {
    WindowEvent event;
    event.kind = kind;
    return event;
  }
  static WindowEvent moved(PhysicalPosition to) {
    WindowEvent event = of(Kind::Moved);
    event.position = to;
    return event;
  }
  static WindowEvent resized(PhysicalSize to) {
    WindowEvent event = of(Kind::Resized);
    event.size = to;
    return event;
  }
};

enum class DialogKind { Info, Warning, Error };

struct MessageDialog {
  std::string title;
  std::string message;
  DialogKind kind = DialogKind::Info;
};

}  // namespace vemo::host
