#pragma once
// Whether WebKit composites pages with GL. On a GPU that is the fast way; where GL is only a
// software rasteriser (a machine or a virtual display without a GPU) or missing altogether,
// WebKit's accelerated first frame takes longer than the window's paint mask waits (seconds on a
// loaded machine), while plain painting shows the page at once and keeps no GL state around.
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemo::host::gtk {

// One EGL device as the probe saw it.
struct GlDevice {
  std::string extensions;           // the device's extension list
  std::optional<std::string> node;  // the DRM node it renders through, when it names one
};

enum class Compositing { WebKitDecides, Off };

// Whether `name` is one of the space-separated names in `list` (a prefix is not a match).
bool has_extension(std::string_view list, std::string_view name);

// `user_chose`: the user set WebKit's own compositing variables, which WebKit then follows.
// `devices`: what EGL lists; an empty list when there is no EGL at all, nothing when EGL cannot
// list its devices (nothing known: WebKit decides as it would). Compositing stays WebKit's
// choice only when a hardware device is there whose node this user can open.
Compositing choose_compositing(bool user_chose, const std::optional<std::vector<GlDevice>>& devices,
                               const std::function<bool(const std::string& node)>& node_usable);

// The choice for this machine, probed once (listing EGL's devices loads the EGL libraries WebKit
// loads later anyway, and creates no GL context).
Compositing compositing();

// Gives a page's settings the hardware-acceleration policy of compositing().
void apply_compositing(WebKitSettings* settings);

// Where compositing is off nothing in this process draws with GL, yet GDK (choosing visuals for
// GL) and WebKit's DMA-BUF renderer (when its context is made) would each load the GL driver
// while the program starts: with llvmpipe that is LLVM, hundreds of milliseconds before the
// first line of the log. Turns both off through their own variables, unless the user set them;
// call before GTK starts. withdraw_gl_switches() takes them out of the environment again once
// GTK and WebKit's context have read them, so that no program started later inherits them.
void keep_gl_out_of_startup();
void withdraw_gl_switches();

}  // namespace vemo::host::gtk
