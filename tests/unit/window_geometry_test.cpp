// Window geometry on the headless backend, which the window-state code is tested against: moves
// and resizes become events, maximizing fills the work area and comes back, monitors are found.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::host {
namespace {

// Only moves and resizes are recorded, as text, so the final comparison checks both their order
// and their exact values.
TEST(HeadlessGeometry, MovesResizesMaximizeAndMonitors) {
  test::TempDir home;
  std::vector<std::string> events;
  Builder builder;
  builder.on_window_event([&](Window&, WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::Moved) {
      events.push_back(fmt::format("moved {},{}", e.position.x, e.position.y));
    }
    if (e.kind == WindowEvent::Kind::Resized) {
      events.push_back(fmt::format("resized {}x{}", e.size.width, e.size.height));
    }
  });
  auto app = test::make_headless_app(home.path(), std::move(builder));
  const Monitor left{"left", {0, 0}, {1000, 800}, 1, {0, 30}, {1000, 770}};
  const Monitor right{"right", {1000, 0}, {2000, 1600}, 2, {1000, 0}, {2000, 1600}};
  app->set_monitors({left, right});
  WindowOptions options;
  options.label = "main";
  options.width = 300;
  options.height = 200;
  auto w = *app->create_window(options);

  EXPECT_TRUE(w->set_position({1200, 100}));
  EXPECT_TRUE(w->set_position({1200, 100}));  // no change, no event
  EXPECT_TRUE(w->set_size({400, 300}));
  // A negative width is refused and emits no event.
  EXPECT_FALSE(w->set_size({-1, 300}));
  // At 1200,100 the window lies inside right, which spans x 1000 to 2999, so right is its current
  // monitor.
  EXPECT_EQ(**w->current_monitor(), right);

  // Maximizing on right emits moved 1000,0 and resized 2000x1600, right's whole rectangle;
  // unmaximizing then replays the earlier 1200,100 and 400x300.
  EXPECT_TRUE(w->maximize());
  EXPECT_TRUE(*w->is_maximized());
  EXPECT_TRUE(w->unmaximize());
  EXPECT_EQ(*w->outer_position(), (PhysicalPosition{1200, 100}));
  EXPECT_EQ(*w->inner_size(), (PhysicalSize{400, 300}));
  EXPECT_EQ(events,
            (std::vector<std::string>{"moved 1200,100", "resized 400x300", "moved 1000,0",
                                      "resized 2000x1600", "moved 1200,100", "resized 400x300"}));

  // At x -5000 the window is left of every monitor, so it has no current monitor.
  EXPECT_TRUE(w->set_position({-5000, 0}));
  EXPECT_FALSE(*w->current_monitor());
  // Lookup treats right and bottom edges as exclusive: 999,799 is still left, 1000,0 is already
  // right, and 3000 is past right's 2000-wide span.
  EXPECT_EQ(monitor_at(app->monitors(), {999, 799}), left);
  EXPECT_EQ(monitor_at(app->monitors(), {1000, 0}), right);
  EXPECT_EQ(monitor_at(app->monitors(), {3000, 0}), std::nullopt);
  EXPECT_EQ(app->primary_monitor(), left);

  // A minimized window reports itself as not visible.
  EXPECT_TRUE(w->minimize());
  EXPECT_TRUE(*w->is_minimized());
  EXPECT_FALSE(*w->is_visible());
}

}  // namespace
}  // namespace vemo::host
