// ".window-state.json": its reading and writing, what a saved entry restores on the monitors now
// connected, where a maximized window was before, and the service on the headless backend with
// good, partial, malformed and hostile files in place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "host/headless/headless_app.h"
#include "services/window_state.h"
#include "services/window_state_file.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::services::window_state {
namespace {

namespace fs = std::filesystem;
using host::Monitor;
using host::PhysicalPosition;
using host::PhysicalSize;

// Members in the file's order: 640x480 at 120,90, restore place 120,90, not maximized, visible,
// decorated, not full screen; it equals the full text below, so it is both a parse result and a
// valid saved entry.
constexpr Entry kSaved{640, 480, 120, 90, 120, 90, false, true, true, false};

TEST(WindowStateFile, ReadsWholeEntriesAndLeavesOutHalfOnes) {
  const std::string full =
      R"({"width":640,"height":480,"x":120,"y":90,"prev_x":120,"prev_y":90,"maximized":false,)"
      R"("visible":true,"decorated":true,"fullscreen":false})";
  struct Case {
    std::string text;
    std::optional<Entry> main;  // nothing: no entry for "main"
  };
  // Each empty case breaks one thing: a missing width, prev_y or maximized, a width that is zero,
  // negative, fractional or a string, an x one past INT_MAX, a numeric maximized, or an entry that
  // is not an object.
  const Case cases[] = {
      {R"({"main":)" + full + "}", kSaved},
      // Negative positions are real (a monitor left of the primary one).
      {R"({"main":{"width":1,"height":2,"x":-300,"y":-2147483648,"prev_x":0,"prev_y":7,)"
       R"("maximized":true}})",
       Entry{1, 2, -300, INT_MIN, 0, 7, true, false, true, false}},
      // Members that are never applied may be missing; defaults stand in.
      {R"({"main":{"width":640,"height":480,"x":120,"y":90,"prev_x":120,"prev_y":90,)"
       R"("maximized":false}})",
       Entry{640, 480, 120, 90, 120, 90, false, false, true, false}},
      {R"({"main":{"height":480,"x":120,"y":90,"prev_x":120,"prev_y":90,"maximized":false}})", {}},
      {R"({"main":{"width":640,"height":480,"x":120,"y":90,"prev_x":120,"maximized":false}})", {}},
      {R"({"main":{"width":640,"height":480,"x":120,"y":90,"prev_x":120,"prev_y":90}})", {}},
      {R"({"main":{"width":0,"height":480,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":false}})",
       {}},
      {R"({"main":{"width":-640,"height":480,"x":0,"y":0,"prev_x":0,"prev_y":0,)"
       R"("maximized":false}})",
       {}},
      {R"({"main":{"width":640.5,"height":480,"x":0,"y":0,"prev_x":0,"prev_y":0,)"
       R"("maximized":false}})",
       {}},
      {R"({"main":{"width":640,"height":480,"x":2147483648,"y":0,"prev_x":0,"prev_y":0,)"
       R"("maximized":false}})",
       {}},
      {R"({"main":{"width":"640","height":480,"x":0,"y":0,"prev_x":0,"prev_y":0,)"
       R"("maximized":false}})",
       {}},
      {R"({"main":{"width":640,"height":480,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":1}})",
       {}},
      {R"({"main":[640,480]})", {}},
      {R"({"main":null})", {}},
  };
  // Every case is a well-formed document, so parse must succeed; a rejected entry shows up only as
  // a missing "main" key.
  for (const auto& c : cases) {
    auto entries = parse(c.text);
    ASSERT_TRUE(entries) << c.text << ": " << entries.error();
    const auto found = entries->find("main");
    if (c.main) {
      ASSERT_NE(found, entries->end()) << c.text;
      EXPECT_EQ(found->second, *c.main) << c.text;
    } else {
      EXPECT_EQ(found, entries->end()) << c.text;
    }
  }
  // A broken entry costs only itself.
  auto mixed = parse(R"({"main":)" + full + R"(,"other":{"width":"wide"}})");
  ASSERT_TRUE(mixed);
  // Only "main" survives; "other" has a string width and lacks the other members.
  EXPECT_EQ(mixed->size(), 1u);

  // These fail the whole parse: empty text, an unclosed object, a top level that is an array, null
  // or string, text after the object, a repeated key, and a raw byte where a value belongs.
  for (const char* malformed : {"", "{", "[]", "null", "\"main\"", R"({"main":{}} trailing)",
                                R"({"main":{"width":1},"main":{"width":2}})", "{\"main\":\xff}"}) {
    EXPECT_FALSE(parse(malformed)) << malformed;
  }
}

// The layout is fixed: two-space indent, one member per line, the ten members in Entry's order and
// a final newline; an empty map becomes "{}" and a newline.
TEST(WindowStateFile, WritesEveryMemberInTheFilesOrderAndReadsItBack) {
  const Entries entries{{"main", Entry{1280, 800, -10, 25, 300, 200, true, false, true, false}}};
  const std::string text = serialize(entries);
  EXPECT_EQ(
      text,
      "{\n  \"main\": {\n    \"width\": 1280,\n    \"height\": 800,\n    \"x\": -10,\n"
      "    \"y\": 25,\n    \"prev_x\": 300,\n    \"prev_y\": 200,\n    \"maximized\": true,\n"
      "    \"visible\": false,\n    \"decorated\": true,\n    \"fullscreen\": false\n  }\n}\n");
  // What serialize writes, parse reads back to an equal map, negative x included.
  EXPECT_EQ(parse(text), entries);
  EXPECT_EQ(serialize({}), "{}\n");
}

TEST(WindowStateFile, PositionOnlyWhereTheSavedRectangleMeetsAMonitor) {
  // The monitors share their top edge but differ in height: left is 1920x1080, right 1280x1024
  // starting at x 1920.
  const std::vector<Monitor> screens = {
      {"left", {0, 0}, {1920, 1080}, 1, {0, 0}, {1920, 1040}},
      {"right", {1920, 0}, {1280, 1024}, 1, {1920, 0}, {1280, 1024}}};
  struct Case {
    const char* what;
    Entry entry;
    std::optional<PhysicalPosition> position;
  };
  // A position is kept when the rectangle overlaps a monitor: -600 with width 640 reaches x 40
  // inside left, while -640 ends exactly at 0 and only touches; at 2000,1100 it is beside left and
  // below right's 1024 rows; INT_MAX plus 640 does not fit an int, yet no position is expected.
  const Case cases[] = {
      {"inside", kSaved, PhysicalPosition{120, 90}},
      {"on the second monitor", Entry{640, 480, 2500, 500, 2500, 500}, PhysicalPosition{2500, 500}},
      {"hanging off the left edge", Entry{640, 480, -600, 10, -600, 10},
       PhysicalPosition{-600, 10}},
      {"beside every monitor", Entry{640, 480, 3200, 10, 3200, 10}, std::nullopt},
      {"touching an edge only", Entry{640, 480, -640, 0, -640, 0}, std::nullopt},
      {"below the shorter monitor", Entry{640, 480, 2000, 1100, 2000, 1100}, std::nullopt},
      {"far away, no wrap", Entry{640, 480, INT_MAX, INT_MAX, INT_MAX, INT_MAX}, std::nullopt},
      // Maximized: where it was before maximizing is what counts.
      {"maximized", Entry{640, 480, 0, 0, 300, 200, true}, PhysicalPosition{300, 200}},
      {"maximized, was off screen", Entry{640, 480, 0, 0, 9000, 200, true}, std::nullopt},
  };
  // Size and the maximize flag pass through in every case; only the position depends on the
  // monitors, and for a maximized entry it comes from prev_x and prev_y.
  for (const auto& c : cases) {
    const Restore restore = plan_restore(c.entry, screens);
    EXPECT_EQ(restore.position, c.position) << c.what;
    EXPECT_EQ(restore.size, (PhysicalSize{c.entry.width, c.entry.height})) << c.what;
    EXPECT_EQ(restore.maximize, c.entry.maximized) << c.what;
  }
  // With no monitors nothing can overlap, so no position is planned.
  EXPECT_EQ(plan_restore(kSaved, {}).position, std::nullopt);
}

// While maximized, x and y follow the maximized placement and prev_x, prev_y keep the place
// before; while full screen both pairs hold the place before; width and height stay those of the
// last ordinary placement, and minimized placements are ignored.
TEST(WindowStateFile, TrackerKnowsWhereAMaximizedOrFullScreenWindowWas) {
  const Placement plain{{100, 80}, {700, 500}};
  const Placement moved{{150, 90}, {700, 500}};
  const Placement full{{0, 0}, {1920, 1040}};
  const Placement corner{{0, 0}, {700, 500}};
  // Defaults describe a plain, decorated window seen at time zero, so most samples give only the
  // placement.
  struct Sample {
    Placement at;
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool decorated = true;
    int ms = 0;  // when it was seen
  };
  struct Case {
    const char* what;
    std::vector<Sample> samples;
    Entry expected;
  };
  // In the state-late cases a full-size sample without its flag does not become the restore place
  // once the flag follows; a corner placement 100 ms before maximizing is skipped as a
  // window-manager step, while one 5000 ms before is kept as prev.
  const Case cases[] = {
      {"plain moves", {{plain}, {moved}}, Entry{700, 500, 150, 90, 150, 90, false, true}},
      {"maximized", {{plain}, {full, true}}, Entry{700, 500, 0, 0, 100, 80, true, true}},
      // The window manager told the geometry before the state.
      {"maximized, state late",
       {{plain}, {full, false}, {full, true}},
       Entry{700, 500, 0, 0, 100, 80, true, true}},
      {"maximized and back",
       {{plain}, {full, true}, {plain}},
       Entry{700, 500, 100, 80, 100, 80, false, true}},
      {"minimized says nothing",
       {{moved}, {Placement{{-32000, -32000}, {160, 28}}, false, true}},
       Entry{700, 500, 150, 90, 150, 90, false, true}},
      // Full screen: recorded as such, with the place and size it leaves full screen for.
      {"full screen",
       {{plain}, {full, false, false, true}},
       Entry{700, 500, 100, 80, 100, 80, false, true, true, true}},
      {"full screen, state late",
       {{plain}, {full}, {full, false, false, true}},
       Entry{700, 500, 100, 80, 100, 80, false, true, true, true}},
      {"full screen and back",
       {{plain}, {full, false, false, true}, {moved}},
       Entry{700, 500, 150, 90, 150, 90, false, true, true, false}},
      {"maximized, then full screen",
       {{plain}, {full, true}, {full, true, false, true}},
       Entry{700, 500, 100, 80, 100, 80, true, true, true, true}},
      {"without decorations",
       {{plain, false, false, false, false}},
       Entry{700, 500, 100, 80, 100, 80, false, true, false, false}},
      // The window manager's steps: to the corner, to the screen's size, then the state.
      {"full screen in steps",
       {{plain},
        {corner, false, false, false, true, 9000},
        {full, false, false, false, true, 9002},
        {full, false, false, true, true, 9004}},
       Entry{700, 500, 100, 80, 100, 80, false, true, true, true}},
      // A window kept in the corner was the user's own place there.
      {"kept in the corner, then maximized",
       {{corner}, {full, true, false, false, true, 5000}},
       Entry{700, 500, 0, 0, 0, 0, true, true, true, false}},
      {"moved to the corner just before maximizing",
       {{plain}, {corner, false, false, false, true, 4900}, {full, true, false, false, true, 5000}},
       Entry{700, 500, 0, 0, 100, 80, true, true, true, false}},
  };
  for (const auto& c : cases) {
    Tracker tracker;
    for (const auto& s : c.samples) {
      tracker.observe(s.at,
                      {.maximized = s.maximized,
                       .minimized = s.minimized,
                       .fullscreen = s.fullscreen,
                       .decorated = s.decorated},
                      Tracker::Clock::time_point(std::chrono::milliseconds(s.ms)));
    }
    EXPECT_EQ(tracker.entry(true), c.expected) << c.what;
  }
  // A tracker that has seen nothing has no entry to save.
  EXPECT_EQ(Tracker().entry(true), std::nullopt);
}

// The service on the headless backend: the program creates "main", the user moves it, the
// program exits.
class WindowStateService : public ::testing::Test {
 protected:
  // The window right after creation, before the launch's action: what the service restored.
  struct Seen {
    PhysicalPosition position;
    PhysicalSize size;
    bool maximized = false;
    bool visible = false;
  };

  // One launch: creates "main" (hidden, 800x600), records what it looks like, runs `act`, exits.
  Seen launch(const std::function<void(host::Window&)>& act = {}) {
    Seen seen;
    host::Builder builder;
    // The service is registered before setup runs; the tests find the file written once run has
    // returned.
    EXPECT_TRUE(register_window_state(builder));
    builder.setup([&](host::App& app) -> Status {
      host::WindowOptions options;
      options.label = "main";
      options.visible = false;
      auto window = app.create_window(options);
      EXPECT_TRUE(window);
      if (!window) return {};
      auto& w = **window;
      // Captured before act runs, so it shows the restored state rather than the action's result.
      seen = {*w.outer_position(), *w.inner_size(), *w.is_maximized(), *w.is_visible()};
      if (act) act(w);
      // Exiting from setup makes run return 0, checked below.
      app.exit(0);
      return {};
    });
    auto app = test::make_headless_app(home.path(), std::move(builder));
    // One 1920x1080 monitor, so 200,150 and 120,90 are on screen and 5000,5000 is not.
    app->set_monitors({{"only", {0, 0}, {1920, 1080}, 1, {0, 0}, {1920, 1040}}});
    EXPECT_EQ(app->run(), 0);
    return seen;
  }

  test::TempDir home;
  // The file lives under the temporary home, so each test starts without one.
  fs::path file = home.path() / ".local/share/app.vemo.agent/.window-state.json";
};

TEST_F(WindowStateService, RestoresWhatTheLastExitSavedAndNeverShowsTheWindow) {
  launch([](host::Window& w) {
    ASSERT_TRUE(w.set_position({200, 150}));
    ASSERT_TRUE(w.set_size({900, 700}));
    ASSERT_TRUE(w.maximize());
  });
  auto saved = parse(test::read_file(file));
  ASSERT_TRUE(saved);
  // Saved from the maximized window: x,y 0,0, prev 200,150, size 900x700 from before maximizing,
  // and visible false because "main" was created hidden.
  EXPECT_EQ(saved->at("main"), (Entry{900, 700, 0, 0, 200, 150, true, false, true, false}));

  const Seen seen = launch([](host::Window& w) { ASSERT_TRUE(w.unmaximize()); });
  // The second launch comes up maximized yet stays hidden: restoring never shows the window.
  EXPECT_TRUE(seen.maximized);
  EXPECT_FALSE(seen.visible);
  // Unmaximized, it is back where it was.
  EXPECT_EQ(parse(test::read_file(file))->at("main"),
            (Entry{900, 700, 200, 150, 200, 150, false, false, true, false}));
  const Seen again = launch([](host::Window& w) {
    // Full screen, its decorations gone: saved as it is, with the place to come back to.
    auto& headless = dynamic_cast<host::headless::HeadlessWindow&>(w);
    headless.set_traits({.decorated = false, .fullscreen = true});
    ASSERT_TRUE(w.set_position({0, 0}));
    ASSERT_TRUE(w.set_size({1920, 1080}));
  });
  // The third launch starts where the second left it, unmaximized at 200,150 and 900x700.
  EXPECT_EQ(again.position, (PhysicalPosition{200, 150}));
  EXPECT_EQ(again.size, (PhysicalSize{900, 700}));
  EXPECT_FALSE(again.maximized);
  // Full screen is saved with decorated false and fullscreen true, but x, y and size keep the
  // place to return to, not 0,0 and 1920x1080.
  EXPECT_EQ(parse(test::read_file(file))->at("main"),
            (Entry{900, 700, 200, 150, 200, 150, false, false, false, true}));
  // A launch after full screen restores that place and size rather than the full-screen geometry.
  const Seen after_full_screen = launch();
  EXPECT_EQ(after_full_screen.position, (PhysicalPosition{200, 150}));
  EXPECT_EQ(after_full_screen.size, (PhysicalSize{900, 700}));
}

TEST_F(WindowStateService, AnOffScreenRectangleKeepsItsSizeButNotItsPlace) {
  test::write_file(file, serialize({{"main", Entry{700, 500, 5000, 5000, 5000, 5000}},
                                    {"other", Entry{300, 200, 1, 2, 1, 2}}}));
  const Seen seen = launch();
  // 5000,5000 is off the only monitor, so the position stays the backend's default while the saved
  // size is applied.
  EXPECT_EQ(seen.position, (PhysicalPosition{}));
  EXPECT_EQ(seen.size, (PhysicalSize{700, 500}));
  // A window not created this time keeps its entry.
  EXPECT_EQ(parse(test::read_file(file))->at("other"), (Entry{300, 200, 1, 2, 1, 2}));
}

TEST_F(WindowStateService, ABadFileRestoresNothingAndTheNextExitWritesAGoodOne) {
  // A launch with no file gives the baseline place and size that every bad case must match.
  const Seen fresh = launch();
  fs::remove(file);
  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"missing", [] {}},
      {"malformed", [&] { test::write_file(file, R"({"main":{"width":640,)"); }},
      {"an entry lacking members",
       [&] { test::write_file(file, R"({"main":{"width":640,"height":480,"x":5}})"); }},
      {"not an object", [&] { test::write_file(file, "[1,2,3]"); }},
      {"too large", [&] { test::write_file(file, std::string(size_t{2} * 1024 * 1024, ' ')); }},
      {"unreadable",
       [&] {
         // Valid content, so only the missing permission can keep it from being restored.
         test::write_file(file, serialize({{"main", kSaved}}));
         ::chmod(file.c_str(), 0);
       }},
  };
  for (const auto& c : cases) {
    // Each case starts from no file; prepare then puts its bad one in place.
    fs::remove(file);
    c.prepare();
    // Root reads whatever the mode says; that case then proves nothing.
    if (std::string(c.what) == "unreadable" && ::geteuid() == 0) continue;
    const Seen seen = launch([](host::Window& w) { ASSERT_TRUE(w.set_position({33, 44})); });
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(seen.position, fresh.position) << c.what;
    EXPECT_EQ(seen.size, fresh.size) << c.what;
    auto written = parse(test::read_file(file));
    ASSERT_TRUE(written) << c.what;
    // The exit wrote a parseable file whose main entry carries the x set during this launch.
    EXPECT_EQ(written->at("main").x, 33) << c.what;
  }
}

TEST_F(WindowStateService, AFifoIsNeverOpenedAndALinkIsFollowed) {
  fs::create_directories(file.parent_path());
  // A FIFO stands where the state file should be.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // Opening the FIFO would block until a writer came: the launch would never end.
  const Seen seen = launch([](host::Window& w) { ASSERT_TRUE(w.set_position({33, 44})); });
  // The default 800x600 shows nothing was read from it.
  EXPECT_EQ(seen.size, (PhysicalSize{800, 600}));
  struct stat info {};
  ASSERT_EQ(::lstat(file.c_str(), &info), 0);
  // The exit must not replace the FIFO with a regular file either.
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
  fs::remove(file);

  const fs::path target = home.path() / "kept-elsewhere.json";
  test::write_file(target, serialize({{"main", kSaved}}));
  // The state file is now a symbolic link to a valid file elsewhere.
  fs::create_symlink(target, file);
  const Seen linked = launch([](host::Window& w) { ASSERT_TRUE(w.set_size({1000, 750})); });
  // The restore read through the link: kSaved's place and size.
  EXPECT_EQ(linked.position, (PhysicalPosition{120, 90}));
  EXPECT_EQ(linked.size, (PhysicalSize{640, 480}));
  // Saving wrote through the link into the target and left the link itself in place.
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(parse(test::read_file(target))->at("main").width, 1000);
}

}  // namespace
}  // namespace vemo::services::window_state
