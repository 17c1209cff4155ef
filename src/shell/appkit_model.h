#pragma once
// AppKit's window chrome as the button placement sees it: a window with three standard buttons,
// each a view inside a title-bar view inside a container. window_appkit is written against this
// model so that the placement stays checkable against a model window in tests; a platform whose
// windows carry no such buttons has no model window at all. The title and the opacity are not
// part of it: they are plain operations of host::Window.
#include <cstdint>

namespace vemo::shell::appkit {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

inline constexpr int kCloseButton = 0;
inline constexpr int kMiniaturizeButton = 1;
inline constexpr int kZoomButton = 2;

class View {
 public:
  virtual ~View() = default;
  virtual View* superview() const = 0;
  virtual Rect frame() const = 0;
  virtual Rect bounds() const = 0;
  // True when y grows downwards inside this view.
  virtual bool is_flipped() const = 0;
  virtual void set_frame(Rect frame) = 0;
  virtual void set_frame_origin(double x, double y) = 0;
};

// Owned by whoever handed it out; main thread only.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual void layout_if_needed() = 0;
  // kCloseButton, kMiniaturizeButton or kZoomButton; nullptr when the window has none.
  virtual View* standard_window_button(int which) = 0;
  virtual Rect frame() const = 0;
  // Only used on a throw-away measuring window.
  virtual void set_released_when_closed(bool) {}
  virtual void set_titlebar_appears_transparent(bool) {}
  virtual void set_title_visibility(int) {}
};

// How a measuring window is asked for: content rectangle, style mask, backing store, defer.
struct MeasuringWindowSpec {
  Rect content{0, 0, 800, 600};
  uint64_t style_mask = 0x800F;  // Titled | Closable | Miniaturizable | Resizable | FullSizeContent
  int backing = 2;               // buffered
  bool defer = true;
};

}  // namespace vemo::shell::appkit
