#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "host/types.h"

namespace vemo::host {

class App;

// What a window is and allows at the moment, as the page may ask about it.
struct WindowTraits {
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool closable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool always_on_top = false;
  bool fullscreen = false;
  bool enabled = true;  // takes input
};

// What a window is made from. Handlers run on the main thread.
struct WindowOptions {
  std::string label;
  std::string url;  // an address the webview loads first
  std::string title;
  int width = 800;  // inner size, logical pixels
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool resizable = true;
  bool visible = true;
  bool transparent = false;
  std::optional<Theme> theme;  // nothing: follow the system
  // macOS title-bar chrome. GTK has no equivalent and ignores these; they are kept so that the
  // window's description stays complete and checkable.
  bool overlay_titlebar = false;  // transparent title bar, content drawn underneath
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::pair<double, double>> traffic_light_position;
  std::vector<std::string> init_scripts;  // run in the top frame at document start, in order
  // Return false to keep the webview where it is.
  std::function<bool(const std::string& url)> on_navigation;
  // A page asked for a new window; the host never opens one itself.
  std::function<void(const std::string& url)> on_new_window;
  std::function<void(PageLoadEvent, const std::string& url)> on_page_load;
  std::function<void(const std::string& title)> on_document_title;
};

// One native window holding one webview. All calls belong on the main thread; each returns an
// error text instead of failing loudly.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  // The webview's label; every window here has exactly one webview, named like its window.
  virtual const std::string& webview_label() const { return label(); }
  virtual App& app() = 0;

  [[nodiscard]] virtual Status show() = 0;
  [[nodiscard]] virtual Status hide() = 0;
  [[nodiscard]] virtual Result<bool> is_visible() const = 0;
  [[nodiscard]] virtual Status unminimize() = 0;
  [[nodiscard]] virtual Status set_focus() = 0;
  [[nodiscard]] virtual Status set_title(std::string_view title) = 0;
  [[nodiscard]] virtual Status set_theme(std::optional<Theme> theme) = 0;
  // 0 is fully transparent, 1 opaque.
  [[nodiscard]] virtual Status set_alpha(double alpha) = 0;
  // Asks the window to close; the window-event handler may keep it open.
  [[nodiscard]] virtual Status close() = 0;
  [[nodiscard]] virtual Status eval(std::string_view script) = 0;
  // Runs `script` in the top frame's bridge world (see host/bridge_script.h), where the page's
  // scripts cannot reach.
  [[nodiscard]] virtual Status eval_bridge(std::string_view script) = 0;
  // The address of the page currently loaded in the webview.
  virtual std::string url() const = 0;
  // A behind-window vibrancy backdrop; fails where the platform has none.
  [[nodiscard]] virtual Status apply_vibrancy(Vibrancy effect) = 0;
  // Withdraws an init script (matched by its text) from every document that loads from now on.
  [[nodiscard]] virtual Status remove_init_script(std::string_view source) = 0;

  // --- geometry, in physical pixels ---
  // Outer: the frame the window manager draws included. Inner: the window's own content area.
  [[nodiscard]] virtual Result<PhysicalPosition> outer_position() const = 0;
  [[nodiscard]] virtual Result<PhysicalPosition> inner_position() const = 0;
  [[nodiscard]] virtual Result<PhysicalSize> outer_size() const = 0;
  [[nodiscard]] virtual Result<PhysicalSize> inner_size() const = 0;
  // Physical pixels per logical pixel.
  [[nodiscard]] virtual Result<double> scale_factor() const = 0;
  // Moves the outer top-left corner to `position`.
  [[nodiscard]] virtual Status set_position(PhysicalPosition position) = 0;
  // Resizes the inner area to `size`.
  [[nodiscard]] virtual Status set_size(PhysicalSize size) = 0;
  [[nodiscard]] virtual Status maximize() = 0;
  [[nodiscard]] virtual Status unmaximize() = 0;
  [[nodiscard]] virtual Result<bool> is_maximized() const = 0;
  [[nodiscard]] virtual Status minimize() = 0;
  [[nodiscard]] virtual Result<bool> is_minimized() const = 0;
  // The monitor the window is mostly on; nothing when it is on none (not placed yet).
  [[nodiscard]] virtual Result<std::optional<Monitor>> current_monitor() const = 0;

  // --- what the page may ask about its window ---
  [[nodiscard]] virtual Result<WindowTraits> traits() const {
    return fail("not supported on this platform");
  }
  [[nodiscard]] virtual Result<std::string> current_title() const {
    return fail("not supported on this platform");
  }
  // The theme the window is drawn in: the one set, else the desktop's.
  [[nodiscard]] virtual Result<Theme> current_theme() const {
    return fail("not supported on this platform");
  }
  // Hands the window to the window manager for a move that follows the pointer, as a title bar
  // does; only while the primary button is held down.
  [[nodiscard]] virtual Status start_dragging() { return fail("not supported on this platform"); }
  // The webview's place inside the window's content area, and its size.
  [[nodiscard]] virtual Result<PhysicalPosition> webview_position() const {
    return fail("not supported on this platform");
  }
  [[nodiscard]] virtual Result<PhysicalSize> webview_size() const {
    return fail("not supported on this platform");
  }
  // Opens the web inspector, or closes it when it is open.
  [[nodiscard]] virtual Status toggle_devtools() { return fail("not supported on this platform"); }
};

}  // namespace vemo::host
