// The window-button placement against a small model of AppKit's window, title-bar view and
// container: where the buttons end up, what the measurement yields, and what a missing piece
// leaves alone; and the title and opacity, which reach the host's window.
#include "shell/window_appkit.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "base/thread_name.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::shell::window_appkit {
namespace {

using appkit::MeasuringWindowSpec;
using appkit::NativeWindow;
using appkit::Rect;
using appkit::View;

class FakeView : public View {
 public:
  explicit FakeView(Rect frame, FakeView* superview = nullptr, bool flipped = false)
      : frame_(frame), superview_(superview), flipped_(flipped) {}
  View* superview() const override { return superview_; }
  Rect frame() const override { return frame_; }
  Rect bounds() const override { return {0, 0, frame_.width, frame_.height}; }
  bool is_flipped() const override { return flipped_; }
  void set_frame(Rect frame) override { frame_ = frame; }
  void set_frame_origin(double x, double y) override {
    frame_.x = x;
    frame_.y = y;
  }

  Rect frame_;
  FakeView* superview_;
  bool flipped_;
};

// A window as AppKit lays out a transparent title bar: a container at the top, holding the
// title-bar view, holding the three buttons 20 points apart.
class FakeWindow : public NativeWindow {
 public:
  explicit FakeWindow(bool flipped_titlebar = false, double titlebar_height = 28,
                      double button_y = 8, double button_height = 14)
      : container({0, 572, 800, titlebar_height}),
        titlebar({0, 0, 800, titlebar_height}, &container, flipped_titlebar),
        buttons{FakeView({7, button_y, 14, button_height}, &titlebar),
                FakeView({27, button_y, 14, button_height}, &titlebar),
                FakeView({47, button_y, 14, button_height}, &titlebar)} {}

  void layout_if_needed() override { ++layouts; }
  View* standard_window_button(int which) override {
    if (which < 0 || which > 2 || !present[which]) return nullptr;
    return &buttons[which];
  }
  Rect frame() const override { return {100, 100, 800, 600}; }
  void set_released_when_closed(bool value) override { released_when_closed = value; }
  void set_titlebar_appears_transparent(bool value) override { transparent_titlebar = value; }
  void set_title_visibility(int value) override { title_visibility = value; }

  FakeView container;
  FakeView titlebar;
  std::array<FakeView, 3> buttons;
  std::array<bool, 3> present{true, true, true};
  int layouts = 0;
  std::optional<bool> released_when_closed;
  std::optional<bool> transparent_titlebar;
  std::optional<int> title_visibility;
};

void expect_rect(const Rect& actual, const Rect& expected) {
  EXPECT_DOUBLE_EQ(actual.x, expected.x);
  EXPECT_DOUBLE_EQ(actual.y, expected.y);
  EXPECT_DOUBLE_EQ(actual.width, expected.width);
  EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

class WindowAppKit : public ::testing::Test {
 protected:
  void SetUp() override { base::mark_main_thread(); }
};

TEST_F(WindowAppKit, PlacementKeepsAppKitSpacingFromX14AndHangsTheContainerFromTheTop) {
  FakeWindow window;
  inset_traffic_lights(&window, 17.0);
  EXPECT_GE(window.layouts, 1);
  // Spacing 20 (27 - 7); the buttons keep their own y.
  expect_rect(window.buttons[0].frame_, {14, 8, 14, 14});
  expect_rect(window.buttons[1].frame_, {34, 8, 14, 14});
  expect_rect(window.buttons[2].frame_, {54, 8, 14, 14});
  // H = close height + inset = 31, top edge at the window's top (600 - 31).
  expect_rect(window.container.frame_, {0, 569, 800, 31});
  // Placing again changes nothing: the inset is recomputed from the current frames.
  inset_traffic_lights(&window, 17.0);
  expect_rect(window.buttons[2].frame_, {54, 8, 14, 14});
  expect_rect(window.container.frame_, {0, 569, 800, 31});
}

TEST_F(WindowAppKit, MissingButtonOrSuperviewLeavesEveryFrameAlone) {
  for (int missing = 0; missing < 3; ++missing) {
    SCOPED_TRACE(missing);
    FakeWindow window;
    window.present[missing] = false;
    inset_traffic_lights(&window, 17.0);
    expect_rect(window.buttons[0].frame_, {7, 8, 14, 14});
    expect_rect(window.buttons[2].frame_, {47, 8, 14, 14});
    expect_rect(window.container.frame_, {0, 572, 800, 28});
  }
  FakeWindow orphan;
  orphan.titlebar.superview_ = nullptr;  // no container above the title-bar view
  inset_traffic_lights(&orphan, 17.0);
  expect_rect(orphan.buttons[0].frame_, {7, 8, 14, 14});
  inset_traffic_lights(nullptr, 17.0);
}

// The title and the opacity belong to the host's window; the buttons to its AppKit window.
class WindowAppKitOnHost : public WindowAppKit {
 protected:
  void SetUp() override {
    WindowAppKit::SetUp();
    app = test::make_headless_app(home.path());
    ASSERT_TRUE(app->create_window(test::window_named("main", "Vemo Agent")));
    window = app->headless_window("main");
  }

  test::TempDir home;
  std::unique_ptr<host::headless::HeadlessApp> app;
  std::shared_ptr<host::headless::HeadlessWindow> window;
};

TEST_F(WindowAppKitOnHost, TitleChangeSetsTheTitleAndPutsTheButtonsBack) {
  FakeWindow chrome;
  chrome.buttons[0].frame_.x = 7;  // AppKit lays the buttons out afresh after a title change
  set_title_keeping_traffic_lights(*window, &chrome, "Sessions — Vemo Agent");
  EXPECT_EQ(window->title(), "Sessions — Vemo Agent");
  EXPECT_DOUBLE_EQ(chrome.buttons[0].frame_.x, 14);
  EXPECT_DOUBLE_EQ(chrome.buttons[1].frame_.x, 34);
  EXPECT_DOUBLE_EQ(chrome.buttons[2].frame_.x, 54);

  // Without an AppKit window only the title changes.
  set_title_keeping_traffic_lights(*window, nullptr, "Settings");
  EXPECT_EQ(window->title(), "Settings");
}

TEST_F(WindowAppKitOnHost, LinuxHasNoButtonsButARealTitleAndOpacity) {
  EXPECT_EQ(platform_native_window(*window), nullptr);
  set_title_keeping_traffic_lights(*window, "Sessions");
  EXPECT_EQ(window->title(), "Sessions");
  refresh_traffic_lights(*window);
  set_window_alpha(*window, 0.0);
  set_window_alpha(*window, 1.0);
  EXPECT_EQ(window->history(), (std::vector<std::string>{"alpha 0", "alpha 1"}));

  // From another thread the opacity changes on the main thread.
  std::thread([&] { set_window_alpha(*window, 0.5); }).join();
  ASSERT_TRUE(app->iterate_until([&] { return window->alpha() == 0.5; }));
  // A window that is gone is left alone.
  auto gone = window;
  app->user_close("main");
  set_window_alpha(*gone, 0.0);
  EXPECT_EQ(gone->alpha(), 0.5);
}

TEST_F(WindowAppKit, MeasurementFromBottomUpAndFlippedTitleBars) {
  struct Case {
    const char* name;
    bool flipped;
    double titlebar_height, button_y, button_height, expected;
  };
  const Case cases[] = {
      // 24 + y0 - h/2
      {"bottom-up", false, 28, 8, 14, 24 + 8 - 7},
      // Centred in a flipped view of height T: 24 + (T - 2h) / 2
      {"flipped, centred", true, 28, 7, 14, 24 + (28 - 2 * 14) / 2.0},
      {"flipped, tall", true, 52, 18, 16, 24 + (52 - 2 * 16) / 2.0},
      // Flipped but off centre: y0 = T - (y + h)
      {"flipped, off centre", true, 30, 4, 14, 24 + (30 - (4 + 14)) - 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InsetCache cache;
    std::optional<MeasuringWindowSpec> asked;
    const double y = traffic_light_y(cache, [&](const MeasuringWindowSpec& spec) {
      asked = spec;
      return std::make_unique<FakeWindow>(c.flipped, c.titlebar_height, c.button_y,
                                          c.button_height);
    });
    EXPECT_DOUBLE_EQ(y, c.expected);
    EXPECT_EQ(cache.get(), c.expected);
    ASSERT_TRUE(asked);
    expect_rect(asked->content, {0, 0, 800, 600});
    EXPECT_EQ(asked->style_mask, 0x800Fu);
    EXPECT_EQ(asked->backing, 2);
    EXPECT_TRUE(asked->defer);
  }
}

TEST_F(WindowAppKit, MeasuringWindowIsSetUpLikeTheMainWindowBeforeMeasuring) {
  InsetCache cache;
  std::optional<bool> released, transparent;
  std::optional<int> visibility;
  int layouts = 0;
  struct Observed : FakeWindow {
    std::optional<bool>*released_out, *transparent_out;
    std::optional<int>* visibility_out;
    int* layouts_out;
    ~Observed() override {
      *released_out = released_when_closed;
      *transparent_out = transparent_titlebar;
      *visibility_out = title_visibility;
      *layouts_out = layouts;
    }
  };
  traffic_light_y(cache, [&](const MeasuringWindowSpec&) {
    auto window = std::make_unique<Observed>();
    window->released_out = &released;
    window->transparent_out = &transparent;
    window->visibility_out = &visibility;
    window->layouts_out = &layouts;
    return window;
  });
  EXPECT_EQ(released, false);
  EXPECT_EQ(transparent, true);
  EXPECT_EQ(visibility, 1);
  EXPECT_EQ(layouts, 1);
}

TEST_F(WindowAppKit, MeasurementFallsBackTo24WithoutCachingUntilItCanMeasure) {
  InsetCache cache;
  int made = 0;
  auto measurable = [&](const MeasuringWindowSpec&) {
    ++made;
    return std::make_unique<FakeWindow>();
  };

  // Off the main thread: the fallback, no window made, nothing cached.
  double off_main = 0;
  std::thread([&] { off_main = traffic_light_y(cache, measurable); }).join();
  EXPECT_DOUBLE_EQ(off_main, 24.0);
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(cache.get());

  // No window, or no close button: the fallback again, still nothing cached.
  EXPECT_DOUBLE_EQ(
      traffic_light_y(cache,
                      [](const MeasuringWindowSpec&) { return std::unique_ptr<NativeWindow>(); }),
      24.0);
  EXPECT_DOUBLE_EQ(traffic_light_y(cache,
                                   [](const MeasuringWindowSpec&) {
                                     auto window = std::make_unique<FakeWindow>();
                                     window->present[0] = false;
                                     return window;
                                   }),
                   24.0);
  EXPECT_FALSE(cache.get());

  // On the main thread it measures once; later calls (any thread) read the cache.
  EXPECT_DOUBLE_EQ(traffic_light_y(cache, measurable), 25.0);
  EXPECT_DOUBLE_EQ(traffic_light_y(cache, measurable), 25.0);
  std::thread([&] { off_main = traffic_light_y(cache, measurable); }).join();
  EXPECT_DOUBLE_EQ(off_main, 25.0);
  EXPECT_EQ(made, 1);
  // The first stored value wins.
  EXPECT_DOUBLE_EQ(cache.store(99.0), 25.0);
}

TEST_F(WindowAppKit, LinuxHasNoMeasuringWindowSoTheInsetIs24) {
  EXPECT_EQ(platform_measuring_window(MeasuringWindowSpec{}), nullptr);
  EXPECT_DOUBLE_EQ(traffic_light_y(), 24.0);
}

}  // namespace
}  // namespace vemo::shell::window_appkit
