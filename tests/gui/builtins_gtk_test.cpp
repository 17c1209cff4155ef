// What the built-in services ask of a GTK window that the program's page cannot show: its
// traits, title and theme as set in code, and the web inspector, which only development builds
// let the page open.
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

// Runs inside the builder's setup callback with the test window manager already up, because that
// manager is what maps and focuses the window the checks below wait for.
TEST(GtkBuiltins, TraitsTitleThemeWebviewAndInspector) {
  test::WindowManager wm;
  ASSERT_TRUE(wm.running()) << wm.what();
  test::TempDir home;
  Builder builder = test::builder_at_home(home.path());
  builder.setup([&](App& app) -> Status {
    WindowOptions options;
    options.label = "main";
    options.url = "about:blank";
    options.title = "Built-ins";
    options.width = 400;
    options.height = 300;
    auto created = app.create_window(options);
    EXPECT_TRUE(created);
    if (!created) return {};
    // The cast relies on the GTK host making GtkWebviewWindow objects, which expose the GtkWindow
    // and WebKit view that the checks read directly.
    auto w = std::static_pointer_cast<GtkWebviewWindow>(*created);
    EXPECT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w->gtk_window())); }));

    // traits() stays empty until the window can report them; waiting for focus as well makes the
    // focused flag part of the baseline read next.
    EXPECT_TRUE(spin_until([&] { return w->traits() && w->traits()->focused; }));
    auto traits = *w->traits();
    EXPECT_TRUE(traits.decorated);
    EXPECT_TRUE(traits.resizable && traits.maximizable && traits.closable && traits.enabled);
    EXPECT_FALSE(traits.fullscreen || traits.always_on_top);
    // Changed directly through GTK rather than through the window object: the traits read right
    // after show the change, and maximizable drops together with resizable.
    gtk_window_set_resizable(w->gtk_window(), FALSE);
    EXPECT_FALSE(w->traits()->resizable || w->traits()->maximizable);

    EXPECT_EQ(*w->current_title(), "Built-ins");
    EXPECT_TRUE(w->set_title("Renamed"));
    EXPECT_EQ(*w->current_title(), "Renamed");
    EXPECT_TRUE(w->set_theme(Theme::Dark));
    EXPECT_EQ(*w->current_theme(), Theme::Dark);
    EXPECT_TRUE(w->set_theme(Theme::Light));

    // This window has no menu bar, so the webview sits at the content's origin and, once
    // allocated, matches the inner size.
    EXPECT_EQ(*w->webview_position(), (PhysicalPosition{0, 0}));
    EXPECT_TRUE(spin_until([&] { return *w->webview_size() == *w->inner_size(); }));

    // With no mouse button held, the drag is refused rather than left to follow the pointer.
    auto drag = w->start_dragging();
    EXPECT_FALSE(drag);
    if (!drag) {
      EXPECT_EQ(drag.error(), "dragging needs the primary mouse button held down");
    }

    // Fetched before toggling so that the same inspector is watched: it has a web view only while
    // open, so the first toggle opens it and the second closes it.
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->webview());
    EXPECT_TRUE(w->toggle_devtools());
    EXPECT_TRUE(
        spin_until([&] { return webkit_web_inspector_get_web_view(inspector) != nullptr; }));
    EXPECT_TRUE(w->toggle_devtools());
    EXPECT_TRUE(
        spin_until([&] { return webkit_web_inspector_get_web_view(inspector) == nullptr; }));

    // Once the widget is destroyed, traits() is empty and toggle_devtools fails; exit(0) then
    // becomes the status that run_gtk_app returns below.
    w->destroy_widget();
    EXPECT_FALSE(w->traits());
    EXPECT_FALSE(w->toggle_devtools());
    app.exit(0);
    return {};
  });
  EXPECT_EQ(test::run_gtk_app(std::move(builder)), 0);
}

}  // namespace
}  // namespace vemo::host::gtk
