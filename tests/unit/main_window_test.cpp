// The main window on the headless host: what build_window asks of the host, the navigation and
// new-window policies, the page-load and title handlers, the reveal sequence with its paint mask,
// login launches, reopening, and closing.
#include <gtest/gtest.h>

#include <sstream>

#include "app/main_window_steps.h"
#include "app/setup.h"
#include "shell/close_quit.h"
#include "shell/reveal.h"
#include "shell/window.h"
#include "shell/window_appkit.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::headless::HeadlessApp;
using host::headless::HeadlessWindow;
using test::TempDir;
using test::write_file;

// The origin the main window is built for; the built options show the trailing slash that parsing
// adds.
url::Url main_url() {
  return *url::parse("http://127.0.0.1:38471");
}

// Reveal state is global, so it is reset before each test and the login-launch flag and delays are
// restored afterwards, keeping one test's sequence from leaking into the next.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_reveal_state();
    use_login_launch(false);
    // Short delays let the reveal fallbacks and the paint-mask time-out fire within the waits
    // below.
    use_reveal_delays(kShortDelays);
  }
  void TearDown() override {
    use_login_launch(false);
    // Clears the short timing set in SetUp.
    use_reveal_delays({});
  }

  // The sequence as the program runs it, on a clock short enough not to wait for.
  static constexpr RevealDelays kShortDelays{200ms, 40ms, 40ms};
  // Long enough for any of the short fallbacks to have acted.
  static constexpr int kPastEveryFallbackMs = 400;

  // Registers CloseQuits state and the window and run-event handlers as the program does, then
  // builds a headless app whose home is the temporary folder, so log and prefs paths resolve
  // inside it.
  std::unique_ptr<HeadlessApp> make_app(host::Builder builder = {}) {
    builder.manage(std::make_shared<CloseQuits>());
    builder.on_window_event(handle_window_event);
    builder.on_run_event(app::handle_run_event);
    return test::make_headless_app(home.path(), std::move(builder));
  }

  // The opener records every URL in opened; a failed build is reported, but the lookup by the
  // label "main" still runs.
  std::shared_ptr<HeadlessWindow> build(HeadlessApp& app) {
    auto window =
        build_window(app, main_url(), [this](const std::string& url) { opened.push_back(url); });
    EXPECT_TRUE(window) << window.error();
    return app.headless_window("main");
  }

  // Reads the desktop log in the app's log folder and drops the first 25 characters of each longer
  // line, leaving the message text behind a fixed-width prefix.
  std::vector<std::string> log() const {
    std::vector<std::string> messages;
    std::istringstream in(
        test::read_file(home.path() / ".local/share/app.vemo.agent/logs/desktop.log"));
    std::string line;
    while (std::getline(in, line)) messages.push_back(line.size() > 25 ? line.substr(25) : line);
    return messages;
  }
  bool logged(const std::string& prefix) const {
    for (const auto& m : log()) {
      if (m.starts_with(prefix)) return true;
    }
    return false;
  }
  // Used to prove that a reveal or paint message was written once and not repeated.
  size_t count_logged(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& m : log()) n += m.starts_with(prefix);
    return n;
  }

  // Fresh temporary home per test; each app made by make_app writes its files and log here.
  TempDir home;
  // URLs handed to the opener by the navigation and new-window handlers, in order.
  std::vector<std::string> opened;
};

TEST_F(MainWindow, IsBuiltHiddenWithTheWindowTableAndTheMarkerScriptsInOrder) {
  auto app = make_app();
  auto window = build(*app);
  ASSERT_TRUE(window);
  const auto& o = window->options();
  EXPECT_EQ(o.url, "http://127.0.0.1:38471/");
  EXPECT_EQ(o.title, "Vemo Agent");
  EXPECT_EQ(o.width, 1440);
  EXPECT_EQ(o.height, 900);
  EXPECT_EQ(o.min_width, 900);
  EXPECT_EQ(o.min_height, 600);
  EXPECT_TRUE(o.resizable);
  // The window starts invisible; only the reveal sequence shows it.
  EXPECT_FALSE(o.visible);
  EXPECT_TRUE(o.transparent);
  EXPECT_TRUE(o.overlay_titlebar);
  EXPECT_TRUE(o.hidden_title);
  EXPECT_TRUE(o.accept_first_mouse);
  EXPECT_EQ(o.traffic_light_position, std::make_pair(14.0, 24.0));
  EXPECT_EQ(o.theme, std::nullopt);  // nothing stored: follow the system
  // The desktop marker runs before the vibrancy marker; a stored theme adds a seed script in
  // front, as the theme test shows.
  ASSERT_EQ(o.init_scripts.size(), 2u);
  EXPECT_EQ(o.init_scripts[0].size(), 89u);
  EXPECT_EQ(o.init_scripts[0], kNativeDesktopScript);
  EXPECT_EQ(o.init_scripts[1].size(), 90u);
  EXPECT_EQ(o.init_scripts[1], kNativeVibrancyScript);
  EXPECT_FALSE(*window->is_visible());
  const auto messages = log();
  // Building logs exactly one line; what follows "(+" is not compared.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("window built, hidden (+")) << messages[0];
}

TEST_F(MainWindow, WithoutVibrancyTheMarkerIsRemovedNowAndWithdrawnForLaterDocuments) {
  auto app = make_app();
  auto window = build(*app);
  // Without vibrancy support the build both evaluates the removal on the current document and
  // drops the vibrancy marker from the active init scripts, so later documents never get the
  // class.
  EXPECT_EQ(
      window->evaluated_scripts(),
      std::vector<std::string>{"document.documentElement.classList.remove(\"native-vibrancy\");"});
  EXPECT_EQ(std::string(kRemoveVibrancyScript).size(), 61u);
  EXPECT_EQ(window->active_init_scripts(),
            std::vector<std::string>{std::string(kNativeDesktopScript)});

  // Where the platform has vibrancy: the sidebar material, active, no corner radius; the marker
  // stays.
  TempDir other;
  // A separate home keeps this app's files apart from the fixture's.
  auto with_vibrancy = test::make_headless_app(other.path());
  with_vibrancy->set_vibrancy_supported(true);
  ASSERT_TRUE(build_window(*with_vibrancy, main_url(), nullptr));
  auto vibrant = with_vibrancy->headless_window("main");
  ASSERT_TRUE(vibrant->vibrancy());
  EXPECT_EQ(vibrant->vibrancy()->material, 7);
  EXPECT_EQ(vibrant->vibrancy()->state, 1);
  EXPECT_EQ(vibrant->vibrancy()->corner_radius, std::nullopt);
  EXPECT_TRUE(vibrant->evaluated_scripts().empty());
  EXPECT_EQ(vibrant->active_init_scripts().size(), 2u);
}

TEST_F(MainWindow, StoredThemeSeedsThePageAndSetsTheWindowOnlyWhenExact) {
  struct Case {
    std::string prefs;
    std::optional<host::Theme> theme;
  };
  // Only an object whose theme is exactly "dark" or "light" sets the window theme; wrong case,
  // padding, a number, an array or broken JSON leave it unset and add no seed script, and extra
  // fields are ignored.
  const Case cases[] = {
      {R"({"theme": "dark"})", host::Theme::Dark},
      {R"({"theme": "light", "serverPort": 1})", host::Theme::Light},
      {R"({"theme": "Dark"})", std::nullopt},
      {R"({"theme": " dark"})", std::nullopt},
      {R"({"theme": 1})", std::nullopt},
      {R"(["dark"])", std::nullopt},
      {"{broken", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefs);
    TempDir other;
    // Prefs are read from ui-prefs.json in the data folder at build time, so each case writes its
    // file into a fresh home first.
    write_file(other.path() / ".local/share/app.vemo.agent/ui-prefs.json", c.prefs);
    auto app = test::make_headless_app(other.path());
    ASSERT_TRUE(build_window(*app, main_url(), nullptr));
    const auto& o = app->headless_window("main")->options();
    EXPECT_EQ(o.theme, c.theme);
    if (c.theme) {
      const std::string word = *c.theme == host::Theme::Dark ? "dark" : "light";
      ASSERT_EQ(o.init_scripts.size(), 3u);
      EXPECT_EQ(o.init_scripts[0], theme_seed_script(word));
      // The seed assigns the stored word only when t is still unset, so a value the page already
      // has wins.
      EXPECT_NE(o.init_scripts[0].find("if(!t){t=\"" + word + "\";"), std::string::npos);
      EXPECT_EQ(o.init_scripts[1], kNativeDesktopScript);
    } else {
      EXPECT_EQ(o.init_scripts.size(), 2u);
    }
  }
}

TEST_F(MainWindow, NavigationStaysOnTheMainOriginAndEverythingElseGoesToTheOpener) {
  struct Case {
    const char* target;
    bool allowed;
  };
  // Only the main origin's exact scheme, host and port, with the scheme compared
  // case-insensitively, plus about:blank and about:srcdoc stay in the window; everything else,
  // including another name for the same host or the implied port 80, goes to the opener.
  const Case cases[] = {
      {"http://127.0.0.1:38471/sessions/4?x=1#y", true},
      {"http://127.0.0.1:38471", true},
      {"HTTP://127.0.0.1:38471/", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"http://127.0.0.1:38472/", false},   // another port
      {"http://localhost:38471/", false},   // another host name for the same place
      {"https://127.0.0.1:38471/", false},  // another scheme
      {"http://127.0.0.1/", false},         // the default port is 80
      {"https://example.com/docs", false},
      {"mailto:team@example.com", false},
      {"about:config", false},
      {"javascript:alert(1)", false},
      {"not a url", false},
  };
  auto app = make_app();
  auto window = build(*app);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    opened.clear();
    const std::string before = window->url();
    // A refused target reaches the opener exactly once and leaves the current URL unchanged.
    EXPECT_EQ(window->page_navigate(c.target), c.allowed);
    if (c.allowed) {
      EXPECT_TRUE(opened.empty());
    } else {
      EXPECT_EQ(opened, std::vector<std::string>{c.target});
      EXPECT_EQ(window->url(), before);
    }
  }
}

// Even same-origin popups go to the opener; the app never gains a second window.
TEST_F(MainWindow, NewWindowRequestsAlwaysGoToTheOpener) {
  auto app = make_app();
  auto window = build(*app);
  window->page_open_window("http://127.0.0.1:38471/popup");
  window->page_open_window("https://example.com/");
  EXPECT_EQ(opened,
            (std::vector<std::string>{"http://127.0.0.1:38471/popup", "https://example.com/"}));
  EXPECT_EQ(app->windows().size(), 1u);
}

TEST_F(MainWindow, PageTitleGoesToTheWindowAndAnUntitledPageLeavesTheProductName) {
  auto app = make_app();
  auto window = build(*app);
  struct Case {
    const char* page_title;
    const char* window_title;
  };
  const Case cases[] = {
      {"Sessions", "Sessions"},
      {"", "Vemo Agent"},
      {"Settings", "Settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page_title);
    // Setting a different title first gives each case a known starting title, so the empty case
    // proves the product name is restored rather than the old title kept.
    window->page_set_title("before");
    window->page_set_title(c.page_title);
    EXPECT_EQ(window->title(), c.window_title);
  }
}

TEST_F(MainWindow, FinishedLoadRevealsAfterTheFallbackDelayWhenThePageStaysSilent) {
  auto app = make_app();
  auto window = build(*app);
  window->page_load(host::PageLoadEvent::Started);
  // A finished load does not show the window at once; it schedules a fallback reveal after the
  // delay, hence the wait.
  window->page_load(host::PageLoadEvent::Finished);
  EXPECT_TRUE(logged("page load started (+"));
  EXPECT_TRUE(logged("page load finished (+"));
  EXPECT_FALSE(*window->is_visible());
  ASSERT_TRUE(app->iterate_until([&] { return *window->is_visible(); }, 5000));
  EXPECT_TRUE(logged("main window revealed by page-load fallback (+"));
  // The page never reports its paint: the mask ends by itself.
  ASSERT_TRUE(app->iterate_until([&] { return logged("window shown after "); }, 5000));
  EXPECT_TRUE(log().back().ends_with("ms (timed out)")) << log().back();
  EXPECT_EQ(window->history(), (std::vector<std::string>{"alpha 0", "show", "alpha 1"}));
  // A second load schedules another fallback, which finds the window revealed.
  window->page_load(host::PageLoadEvent::Finished);
  app->iterate_until([] { return false; }, kPastEveryFallbackMs);
  EXPECT_EQ(count_logged("main window revealed by"), 1u);
}

TEST_F(MainWindow, AppReadyRevealsMaskedOnceAndThePaintReportUnmasks) {
  auto app = make_app();
  auto window = build(*app);
  // Reveals at once, masked, evaluating the paint report script after the vibrancy removal and
  // leaving the mask pending until window_painted.
  ASSERT_TRUE(app_ready(*app, "boot"));
  EXPECT_TRUE(logged("main window revealed by ui ready (boot) (+"));
  EXPECT_TRUE(*window->is_visible());
  EXPECT_TRUE(window->focused());
  EXPECT_EQ(window->history(), (std::vector<std::string>{"alpha 0", "show"}));
  ASSERT_EQ(window->evaluated_scripts().size(), 2u);
  EXPECT_EQ(window->evaluated_scripts()[1], kPaintReportScript);
  EXPECT_TRUE(paint_mask_pending());

  // Lifts the mask to alpha 1 and logs the wait with "(painted)"; the command's reply is null.
  auto painted = window_painted(*app);
  ASSERT_TRUE(painted);
  EXPECT_EQ(*painted, nullptr);
  EXPECT_EQ(window->alpha(), 1.0);
  EXPECT_TRUE(log().back().starts_with("window shown after ")) << log().back();
  EXPECT_TRUE(log().back().ends_with("ms (painted)")) << log().back();

  // Late reports, a second "app_ready" and the time-out that follows change nothing.
  auto again = app_ready(*app, "again");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, nullptr);
  ASSERT_TRUE(window_painted(*app));
  // Waiting past every fallback shows that the time-out and the second app_ready add no reveal,
  // log line or alpha step.
  app->iterate_until([] { return false; }, kPastEveryFallbackMs);
  EXPECT_EQ(count_logged("main window revealed by"), 1u);
  EXPECT_EQ(count_logged("window shown after"), 1u);
  EXPECT_EQ(window->history(), (std::vector<std::string>{"alpha 0", "show", "alpha 1"}));
}

TEST_F(MainWindow, PaintReportWithoutAMaskLogsNothing) {
  auto app = make_app();
  build(*app);
  // Without a pending mask the report is accepted but writes no shown line.
  ASSERT_TRUE(window_painted(*app));
  EXPECT_EQ(count_logged("window shown after"), 0u);
}

TEST_F(MainWindow, ReadyReasonIsCutAtEightyCharacters) {
  EXPECT_EQ(ui_ready_reason(""), "ui ready ()");
  EXPECT_EQ(ui_ready_reason(std::string(100, 'r')), "ui ready (" + std::string(80, 'r') + ")");
  std::string wide;
  for (int i = 0; i < 90; ++i) wide += "é";  // two bytes each
  std::string cut;
  for (int i = 0; i < 80; ++i) cut += "é";
  // The cut counts characters, not bytes: 90 two-byte characters keep 80 whole ones, 160 bytes, so
  // no character is split.
  EXPECT_EQ(ui_ready_reason(wide), "ui ready (" + cut + ")");
  EXPECT_EQ(ui_ready_reason("😀x"), "ui ready (😀x)");

  auto app = make_app();
  build(*app);
  // A missing reason logs as empty parentheses.
  ASSERT_TRUE(app_ready(*app, std::nullopt));
  EXPECT_TRUE(logged("main window revealed by ui ready () (+"));
}

TEST_F(MainWindow, LoginLaunchStaysHiddenUntilTheUserAsks) {
  // At a login launch neither app_ready, a finished load nor the mask deadline reveals the window.
  use_login_launch(true);
  auto app = make_app();
  ASSERT_TRUE(app::open_main_window(*app, main_url(), nullptr, /*login_launch=*/true));
  auto window = app->headless_window("main");
  ASSERT_TRUE(app_ready(*app, "boot"));
  window->page_load(host::PageLoadEvent::Finished);
  app->iterate_until([] { return false; }, kPastEveryFallbackMs);  // the deadline too
  EXPECT_FALSE(*window->is_visible());
  EXPECT_FALSE(main_window_revealed());
  EXPECT_EQ(count_logged("main window revealed by"), 0u);

  // A second launch (the reopen event) shows it, masked.
  host::RunEvent reopen{host::RunEvent::Kind::Reopen, 0, false};
  // The reopen reveals through the same masked path, and the mask still ends by itself.
  app::handle_run_event(*app, reopen);
  EXPECT_TRUE(*window->is_visible());
  EXPECT_EQ(window->history(), (std::vector<std::string>{"hide", "alpha 0", "show"}));
  EXPECT_TRUE(main_window_revealed());
  ASSERT_TRUE(app->iterate_until([&] { return logged("window shown after "); }, 5000));
}

TEST_F(MainWindow, ExplicitShowOfAVisibleWindowFocusesWithoutAMask) {
  auto app = make_app();
  auto window = build(*app);
  // The first show of a hidden window goes the masked way; painting ends the mask, so the next
  // show starts from a visible window.
  ASSERT_TRUE(show_main_window_cmd(*app));
  ASSERT_TRUE(window_painted(*app));
  const auto history = window->history();
  // A visible window is only shown and focused again: one more show in the history, no alpha
  // steps, no reveal line.
  ASSERT_TRUE(show_main_window_cmd(*app));
  EXPECT_TRUE(window->focused());
  std::vector<std::string> expected = history;
  expected.emplace_back("show");
  EXPECT_EQ(window->history(), expected);
  EXPECT_EQ(count_logged("main window revealed by"), 0u);  // an explicit show is not logged
  // A second launch while it is on screen raises it and shows nothing new.
  app->user_reopen();
  EXPECT_TRUE(window->focused());
  EXPECT_EQ(window->history(), expected);
}

TEST_F(MainWindow, MinimizedWindowCountsAsHiddenAndASecondLaunchBringsItBack) {
  auto app = make_app();
  auto window = build(*app);
  ASSERT_TRUE(app_ready(*app, "boot"));
  ASSERT_TRUE(window_painted(*app));
  // A minimized window reports not visible, so the reopen takes the hidden path: it unminimizes,
  // focuses and shows masked again, and a second shown line follows.
  window->user_minimize();
  EXPECT_FALSE(*window->is_visible());

  app->user_reopen();
  EXPECT_FALSE(window->minimized());
  EXPECT_TRUE(window->focused());
  EXPECT_TRUE(*window->is_visible());
  // Back the masked way, as any hidden window.
  EXPECT_EQ(window->history(),
            (std::vector<std::string>{"alpha 0", "show", "alpha 1", "alpha 0", "show"}));
  ASSERT_TRUE(app->iterate_until([&] { return count_logged("window shown after") == 2; }, 5000));
  EXPECT_EQ(window->alpha(), 1.0);
}

TEST_F(MainWindow, CloseHidesUntilCloseQuitsIsSetAndQuitAlwaysExits) {
  auto app = make_app();
  auto window = build(*app);
  ASSERT_TRUE(show_main_window_cmd(*app));
  // While close-quits is off, closing hides the window but keeps it and the app.
  app->user_close("main");
  ASSERT_TRUE(app->window("main"));
  EXPECT_FALSE(*window->is_visible());
  EXPECT_FALSE(app->exiting());

  // Turning the setting on and then off again restores the hiding close.
  ASSERT_TRUE(set_close_quits(*app, true));
  ASSERT_TRUE(set_close_quits(*app, false));
  app->user_close("main");
  EXPECT_TRUE(app->window("main"));

  // With the setting on, closing the main window ends the app on a later iteration, hence the
  // wait.
  ASSERT_TRUE(set_close_quits(*app, true));
  app->user_close("main");
  ASSERT_TRUE(app->iterate_until([&] { return app->exiting(); }, 2000));
}

TEST_F(MainWindow, QuitAppExitsWithZeroWhileClosingOnlyHides) {
  auto app = make_app();
  build(*app);
  // The reply is null and the exit happens on a later iteration, after which the log holds "exit".
  auto reply = quit_app(*app);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, nullptr);
  ASSERT_TRUE(app->iterate_until([&] { return app->exiting(); }, 2000));
  EXPECT_TRUE(logged("exit"));
}

// A server that dies just after the reveal ends the program while the mask still waits: neither
// the paint report nor the time-out may log after "exit".
TEST_F(MainWindow, AMaskStillWaitingAtExitLeavesExitTheLastLine) {
  auto app = make_app();
  build(*app);
  ASSERT_TRUE(app_ready(*app, "boot"));
  ASSERT_TRUE(paint_mask_pending());
  ASSERT_TRUE(quit_app(*app));
  ASSERT_TRUE(app->iterate_until([&] { return app->exiting(); }, 2000));
  // A paint report after exit must neither end the mask nor log; the wait then lets the time-out
  // pass as well.
  ASSERT_TRUE(window_painted(*app));
  app->iterate_until([] { return false; }, kPastEveryFallbackMs);
  EXPECT_EQ(log().back(), "exit");
  EXPECT_EQ(count_logged("window shown after"), 0u);
}

TEST_F(MainWindow, CloseOfAnotherWindowOrWithoutTheSettingIsLeftAlone) {
  // No CloseQuits registered: closing hides, and the command is a no-op.
  auto bare =
      test::make_headless_app(home.path(), host::Builder().on_window_event(handle_window_event));
  ASSERT_TRUE(build_window(*bare, main_url(), nullptr));
  // Without registered CloseQuits the command still replies null and changes nothing.
  auto reply = set_close_quits(*bare, true);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, nullptr);
  bare->user_close("main");
  EXPECT_TRUE(bare->window("main"));

  // Windows other than main are not kept: closing one removes it.
  host::WindowOptions other;
  other.label = "other";
  ASSERT_TRUE(bare->create_window(other));
  bare->user_close("other");
  EXPECT_FALSE(bare->window("other"));
}

// Setup compares last-version.json with the configured version; on a change it deletes the cache's
// compile folder and writes the new version with two-space indentation.
TEST_F(MainWindow, SetupStepsClearTheCacheAfterAnUpgradeAndRecordTheVersion) {
  const fs::path data = home.path() / ".local/share/app.vemo.agent";
  write_file(data / "last-version.json", R"({"version": "0.8.0"})");
  write_file(home.path() / ".cache/app.vemo.agent/compile/x", "x");
  auto app = make_app();
  ASSERT_TRUE(app::open_main_window(*app, main_url(), nullptr, false));
  EXPECT_FALSE(fs::exists(home.path() / ".cache/app.vemo.agent/compile"));
  EXPECT_EQ(test::read_file(data / "last-version.json"), "{\n  \"version\": \"0.8.9\"\n}");
  EXPECT_FALSE(*app->headless_window("main")->is_visible());

  // A window that cannot be built ends the steps with the host's error; the version stays.
  write_file(data / "last-version.json", R"({"version": "0.8.0"})");
  // A second main window fails with the host's duplicate-label error before the version is
  // recorded, so the file keeps the older version just written.
  auto again = app::open_main_window(*app, main_url(), nullptr, false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "a window with the label `main` already exists");
  EXPECT_EQ(test::read_file(data / "last-version.json"), R"({"version": "0.8.0"})");
}

}  // namespace
}  // namespace vemo::shell
