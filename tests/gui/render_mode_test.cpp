// The choice between WebKit's GPU compositing and plain painting, from the EGL devices a machine
// lists: the cases seen on real machines, and the probe on this one.
#include "host/gtk/render_mode.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <set>

namespace vemo::host::gtk {
namespace {

// Each string is one device's space-separated extension list. The software device also lists the
// render-node extension, so that extension alone cannot mark a GPU.
constexpr const char* kMesaSoftware = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
constexpr const char* kMesaGpu = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";
constexpr const char* kNvidia = "EGL_NV_device_cuda EGL_EXT_device_drm";

// One row: whether the user set the mode, the devices EGL listed (nullopt when EGL could not list
// them), and the mode expected.
struct Case {
  const char* name;
  bool user_chose;
  std::optional<std::vector<GlDevice>> devices;
  Compositing expected;
};

TEST(RenderMode, CompositesOnlyOnAGpuThisUserCanOpen) {
  // Only these two nodes count as openable, so renderD129 in the fifth row is a GPU this user is
  // refused.
  const std::set<std::string> openable = {"/dev/dri/renderD128", "/dev/dri/card1"};
  const GlDevice gpu{kMesaGpu, "/dev/dri/renderD128"};
  const Case cases[] = {
      {"no EGL at all", false, std::vector<GlDevice>{}, Compositing::Off},
      {"llvmpipe only (Xvfb, a VM, a server)", false,
       std::vector<GlDevice>{{kMesaSoftware, std::nullopt}}, Compositing::Off},
      {"a GPU beside the software device", false,
       std::vector<GlDevice>{{kMesaSoftware, std::nullopt}, gpu}, Compositing::WebKitDecides},
      {"a proprietary driver naming only its card", false,
       std::vector<GlDevice>{{kNvidia, "/dev/dri/card1"}}, Compositing::WebKitDecides},
      {"a GPU whose node this user may not open", false,
       std::vector<GlDevice>{{kMesaGpu, "/dev/dri/renderD129"}}, Compositing::Off},
      {"a software device that names a node", false,
       std::vector<GlDevice>{{kMesaSoftware, "/dev/dri/renderD128"}}, Compositing::Off},
      {"EGL that cannot list devices", false, std::nullopt, Compositing::WebKitDecides},
      {"the user's own variable, without a GPU", true,
       std::vector<GlDevice>{{kMesaSoftware, std::nullopt}}, Compositing::WebKitDecides},
  };
  // Each row goes through choose_compositing with a check that asks the set rather than the
  // filesystem. The row's name is printed on a mismatch.
  for (const Case& c : cases) {
    EXPECT_EQ(choose_compositing(c.user_chose, c.devices,
                                 [&](const std::string& node) { return openable.contains(node); }),
              c.expected)
        << c.name;
  }
}

TEST(RenderMode, ExtensionNamesMatchWholeWords) {
  EXPECT_TRUE(has_extension(kMesaGpu, "EGL_EXT_device_drm"));
  EXPECT_TRUE(has_extension(kMesaGpu, "EGL_EXT_device_drm_render_node"));
  // Matching is by whole names, not substrings. "EGL_EXT_device_drm" is a prefix of the
  // render-node name yet is not found in it.
  EXPECT_FALSE(has_extension("EGL_EXT_device_drm_render_node", "EGL_EXT_device_drm"));
  EXPECT_FALSE(has_extension("", "EGL_EXT_device_drm"));
}

// The machine running the tests: a display without a GPU (Xvfb in CI) is painted plainly.
TEST(RenderMode, ThisMachineWithoutAGpuIsPaintedPlainly) {
  // Either variable means the environment has already picked the mode, so the probe is not what
  // decides it here.
  if (std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE") ||
      std::getenv("WEBKIT_FORCE_COMPOSITING_MODE")) {
    GTEST_SKIP() << "the environment chooses the mode";
  }
  // Without /dev/dri there is no DRM node to open, so compositing() must answer Off. A machine
  // with nodes could answer either way.
  if (::access("/dev/dri", F_OK) == 0) GTEST_SKIP() << "this machine has DRM devices";
  EXPECT_EQ(compositing(), Compositing::Off);
}

}  // namespace
}  // namespace vemo::host::gtk
