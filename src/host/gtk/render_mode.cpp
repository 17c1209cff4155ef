/*
 * Decides once per process whether WebKit may composite pages with GL. Unless the user set
 * WebKit's own compositing variables, it loads libEGL at run time, lists its devices with their
 * extension lists and DRM nodes, and keeps WebKit's choice only when a non-software device has a
 * node this user can read and write. When compositing is off, keep_gl_out_of_startup() sets GDK's
 * and WebKit's GL switches and remembers which ones it set, and withdraw_gl_switches() unsets only
 * those. compositing() must first be called on the main thread before GTK starts.
 */
#include "host/gtk/render_mode.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace vemo::host::gtk {
namespace {

// Mesa's software rasteriser presents itself as a device of its own.
constexpr std::string_view kSoftwareDevice = "EGL_MESA_device_software";

// Casts whatever dlsym returns to the wanted function type; the result is null when the library
// has no such symbol.
template <class Function>
Function symbol(void* library, const char* name) {
  return reinterpret_cast<Function>(dlsym(library, name));
}

// Tries the render node first and then the primary device file, each only when the device lists
// its extension; the first string the device reports wins, and nothing is returned when neither
// gives one.
std::optional<std::string> node_of(EGLDeviceEXT device, const std::string& extensions,
                                   PFNEGLQUERYDEVICESTRINGEXTPROC device_string) {
  for (auto [extension, attribute] :
       {std::pair{"EGL_EXT_device_drm_render_node", EGL_DRM_RENDER_NODE_FILE_EXT},
        std::pair{"EGL_EXT_device_drm", EGL_DRM_DEVICE_FILE_EXT}}) {
    if (!has_extension(extensions, extension)) continue;
    if (const char* node = device_string(device, attribute)) return std::string(node);
  }
  return std::nullopt;
}

std::optional<std::vector<GlDevice>> egl_devices() {
  // Loaded rather than linked: a system without EGL is one of the answers. It stays loaded, as
  // WebKit uses the same library.
  void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  // An empty list and nothing mean different things: with no library at all, choose_compositing
  // finds no device and turns compositing off, while nothing (below) leaves the choice to WebKit.
  if (!egl) return std::vector<GlDevice>{};
  auto get_proc = symbol<PFNEGLGETPROCADDRESSPROC>(egl, "eglGetProcAddress");
  auto query_string = symbol<PFNEGLQUERYSTRINGPROC>(egl, "eglQueryString");
  if (!get_proc || !query_string) return std::nullopt;
  const char* client = query_string(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!client || !has_extension(client, "EGL_EXT_device_enumeration")) return std::nullopt;
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(get_proc("eglQueryDevicesEXT"));
  auto device_string =
      reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(get_proc("eglQueryDeviceStringEXT"));
  if (!query_devices || !device_string) return std::nullopt;
  EGLint count = 0;
  // Two calls: the first, with no array, only reports the count; the second fills the array and
  // may report fewer devices, which the resize below trims away.
  if (!query_devices(0, nullptr, &count) || count < 0) return std::nullopt;
  std::vector<EGLDeviceEXT> handles(static_cast<size_t>(count));
  if (count > 0 && !query_devices(count, handles.data(), &count)) return std::nullopt;
  handles.resize(static_cast<size_t>(count));
  std::vector<GlDevice> devices;
  for (EGLDeviceEXT handle : handles) {
    const char* extensions = device_string(handle, EGL_EXTENSIONS);
    // A device with no extension string gets an empty list, so it has no node and is skipped when
    // the choice is made.
    GlDevice device{extensions ? extensions : "", std::nullopt};
    device.node = node_of(handle, device.extensions, device_string);
    devices.push_back(std::move(device));
  }
  return devices;
}

// Either variable counts as the user's choice, whatever its value.
bool user_chose_compositing() {
  return std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE") ||
         std::getenv("WEBKIT_FORCE_COMPOSITING_MODE");
}

}  // namespace

// Compares whole tokens, so a prefix does not match: for the name "EGL_EXT_device_drm" in
// "EGL_EXT_device_drm_render_node EGL_EXT_device_drm", the first token differs and the second is
// equal, giving true. An empty list gives false.
bool has_extension(std::string_view list, std::string_view name) {
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(' ', start);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

Compositing choose_compositing(bool user_chose, const std::optional<std::vector<GlDevice>>& devices,
                               const std::function<bool(const std::string& node)>& node_usable) {
  if (user_chose || !devices) return Compositing::WebKitDecides;
  for (const GlDevice& device : *devices) {
    // Software devices and devices with no node can never keep compositing on; an empty list
    // therefore falls through to Off.
    if (has_extension(device.extensions, kSoftwareDevice) || !device.node) continue;
    if (node_usable(*device.node)) return Compositing::WebKitDecides;
  }
  return Compositing::Off;
}

Compositing compositing() {
  // Main thread only: first asked before GTK starts, to keep GL out of its start.
  static const Compositing chosen = [] {
    const bool user_chose = user_chose_compositing();
    return choose_compositing(
        user_chose, user_chose ? std::nullopt : egl_devices(),
        [](const std::string& node) { return ::access(node.c_str(), R_OK | W_OK) == 0; });
  }();
  return chosen;
}

namespace {

constexpr std::pair<const char*, const char*> kGlSwitches[] = {
    {"GDK_GL", "disable"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};

// Which of kGlSwitches this process set itself; main thread only.
std::vector<const char*>& switches_set() {
  static std::vector<const char*> names;
  return names;
}

}  // namespace

void keep_gl_out_of_startup() {
  if (compositing() != Compositing::Off) return;
  for (const auto& [name, value] : kGlSwitches) {
    // A variable the user set is left alone and is not recorded, so withdraw_gl_switches() never
    // removes it.
    if (std::getenv(name)) continue;
    ::setenv(name, value, 0);
    switches_set().push_back(name);
  }
}

void withdraw_gl_switches() {
  // Only the names this process set are removed; after the clear, a second call does nothing.
  for (const char* name : switches_set()) ::unsetenv(name);
  switches_set().clear();
}

void apply_compositing(WebKitSettings* settings) {
  // Only Off touches the policy; otherwise the settings keep WebKit's default.
  if (compositing() == Compositing::Off) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

}  // namespace vemo::host::gtk
