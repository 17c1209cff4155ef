#pragma once
// Plain values shared by the host's interface and its backends.
#include <functional>
#include <optional>
#include <string>

namespace vemo::host {

enum class Theme { Light, Dark };

enum class PageLoadEvent { Started, Finished };

// A behind-window visual effect, in AppKit's terms.
struct Vibrancy {
  int material = 7;  // Sidebar
  int state = 1;     // Active
  std::optional<double> corner_radius;
};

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
};

// Events of one window, delivered to the window-event handler on the main thread.
struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused };
  Kind kind = Kind::CloseRequested;
  // CloseRequested only: set by a handler to keep the window open.
  bool prevent_close = false;
};

enum class DialogKind { Info, Warning, Error };

struct MessageDialog {
  std::string title;
  std::string message;
  DialogKind kind = DialogKind::Info;
};

}  // namespace vemo::host
