// Window geometry on the GTK backend under a real window manager (openbox on Xvfb): frames,
// moves and resizes with their events, maximizing, minimizing, monitors and the pointer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/context.h"
#include "gui/gtk_run.h"
#include "host/gtk/gtk_app.h"
#include "host/gtk/gtk_window.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"
#include "support/window_manager.h"

namespace vemo::host::gtk {
namespace {

using namespace std::chrono_literals;
using test::spin_until;

// The whole test runs inside the setup callback, on the GTK main loop once the app has started;
// app.exit(0) at the end is what lets run_gtk_app return the 0 checked below.
TEST(GtkWindowGeometry, FramesMovesResizesStatesMonitorsAndPointer) {
  test::WindowManager wm;
  ASSERT_TRUE(wm.running()) << wm.what();
  test::TempDir home;
  std::vector<WindowEvent> events;
  Builder builder = test::builder_at_home(home.path());
  // Only Moved and Resized events are kept, so moved_to and resized_to can ask whether any event
  // so far reached a given place or size, whatever other events came in between.
  builder.on_window_event([&](Window&, WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::Moved || e.kind == WindowEvent::Kind::Resized) {
      events.push_back(e);
    }
  });
  auto moved_to = [&](PhysicalPosition p) {
    return std::any_of(events.begin(), events.end(), [&](const WindowEvent& e) {
      return e.kind == WindowEvent::Kind::Moved && e.position == p;
    });
  };
  auto resized_to = [&](PhysicalSize s) {
    return std::any_of(events.begin(), events.end(), [&](const WindowEvent& e) {
      return e.kind == WindowEvent::Kind::Resized && e.size == s;
    });
  };
  builder.setup([&](App& app) -> Status {
    auto monitors = app.monitors();
    EXPECT_EQ(monitors.size(), 1u);
    if (!monitors.empty()) {
      // scripts/with-display's screen.
      EXPECT_EQ(monitors[0].position, (PhysicalPosition{0, 0}));
      EXPECT_EQ(monitors[0].size, (PhysicalSize{1920, 1080}));
      EXPECT_EQ(monitors[0].scale_factor, 1.0);
      EXPECT_EQ(app.primary_monitor(), monitors[0]);
    }

    WindowOptions options;
    options.label = "main";
    options.url = "about:blank";
    options.width = 500;
    options.height = 400;
    auto created = app.create_window(options);
    EXPECT_TRUE(created);
    if (!created) return {};
    auto w = *created;
    auto* gtk = static_cast<GtkWebviewWindow&>(*w).gtk_window();
    // The window manager only takes the window once it is mapped, so the geometry checks wait for
    // that first.
    EXPECT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtk)); }));
    EXPECT_TRUE(spin_until([&] { return resized_to({500, 400}); }));
    EXPECT_EQ(*w->scale_factor(), 1.0);

    EXPECT_TRUE(w->set_position({130, 170}));
    // The request returning true does not mean the window has moved yet: the Moved event carrying
    // {130, 170} shows the window manager has placed it.
    EXPECT_TRUE(spin_until([&] { return moved_to({130, 170}); }));
    EXPECT_EQ(*w->outer_position(), (PhysicalPosition{130, 170}));
    // openbox draws a title bar above the content and a border around it.
    const auto inner = *w->inner_position();
    EXPECT_GE(inner.x, 130);
    // With a title bar, the content's top is strictly below the frame's, while a border can be
    // zero wide, hence GE for x and GT for y.
    EXPECT_GT(inner.y, 170);

    EXPECT_TRUE(w->set_size({640, 480}));
    EXPECT_TRUE(spin_until([&] { return resized_to({640, 480}); }));
    EXPECT_EQ(*w->inner_size(), (PhysicalSize{640, 480}));
    const auto outer = *w->outer_size();
    EXPECT_GT(outer.height, 480);
    EXPECT_GE(outer.width, 640);
    // A zero width is refused rather than sent to the window manager.
    EXPECT_FALSE(w->set_size({0, 10}));

    auto monitor = w->current_monitor();
    EXPECT_TRUE(monitor && monitor->has_value());

    EXPECT_FALSE(*w->is_maximized());
    EXPECT_TRUE(w->maximize());
    EXPECT_TRUE(spin_until([&] { return *w->is_maximized(); }));
    EXPECT_TRUE(spin_until([&] { return w->inner_size()->width > 640; }));
    EXPECT_TRUE(w->unmaximize());
    EXPECT_TRUE(spin_until([&] { return !*w->is_maximized(); }));
    // After unmaximizing, the window waits to get back the 640x480 it had before maximizing.
    EXPECT_TRUE(spin_until([&] { return *w->inner_size() == PhysicalSize{640, 480}; }));

    EXPECT_FALSE(*w->is_minimized());
    EXPECT_TRUE(w->minimize());
    EXPECT_TRUE(spin_until([&] { return *w->is_minimized(); }));
    // A minimized window also reports itself as not visible.
    EXPECT_FALSE(*w->is_visible());

    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    // The pointer is warped to screen coordinates; with the single monitor at 0,0 and scale 1.0,
    // cursor_position should report the same 321, 234.
    gdk_device_warp(pointer, gdk_display_get_default_screen(display), 321, 234);
    EXPECT_TRUE(spin_until([&] {
      auto at = app.cursor_position();
      return at && *at == PhysicalPosition{321, 234};
    }));

    // Once the GTK widget is gone, a geometry query fails instead of answering.
    static_cast<GtkWebviewWindow&>(*w).destroy_widget();
    EXPECT_FALSE(w->outer_position());
    app.exit(0);
    return {};
  });
  EXPECT_EQ(test::run_gtk_app(std::move(builder)), 0);
}

}  // namespace
}  // namespace vemo::host::gtk
