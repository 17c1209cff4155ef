#pragma once
// When and how the hidden main window becomes visible: the page says it is ready, the window is
// shown fully transparent, the page reports a painted frame, and only then does the window become
// opaque. Timed fallbacks cover a page that never says so; a login launch stays hidden until the
// user asks for the window.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/app_config.h"

namespace vemo::host {
class App;
class Window;
}  // namespace vemo::host

namespace vemo::shell {

// The window automation drives (AppConfig::automation_window_label) is this one.
inline constexpr std::string_view kMainWindowLabel = config::kMainWindowLabel;

// How long each fallback of the reveal waits. The program keeps these values; tests shorten them
// so that they wait on the sequence, not on the clock.
struct RevealDelays {
  std::chrono::milliseconds deadline{6000};            // after the main window is built
  std::chrono::milliseconds page_load_fallback{1500};  // after each finished page load
  std::chrono::milliseconds paint_mask{300};           // the longest a masked window waits to paint
};
RevealDelays reveal_delays();
// Any thread; affects fallbacks scheduled from now on.
void use_reveal_delays(RevealDelays chosen);

// Evaluated in the page during a masked show: reports "window_painted" from the second animation
// frame, so that the window turns opaque over a painted page.
inline constexpr std::string_view kPaintReportScript =
    "(function(){try{var done=function(){try{var r=window.vemoDesktop.invoke(\"window_painted\");"
    "if(r&&r.catch){r.catch(function(){});}}catch(e){}};"
    "requestAnimationFrame(function(){requestAnimationFrame(done)});}catch(e){}})();";

// Starts a "reveal-main-window" thread that sleeps `delay` and then, unless the window has been
// revealed meanwhile, reveals it on the main thread with `reason`. Returns at once.
void reveal_main_window_later(host::App& app, std::chrono::milliseconds delay, std::string reason);

// Main thread. Logs and shows once per process; never for a login launch.
void reveal_main_window(host::App& app, std::string_view reason);

// Main thread. Shows, unminimizes and focuses the main window; a hidden one goes through the
// masked show. From now on no fallback reveal acts.
void show_main_window(host::App& app);

// Main thread. Alpha 0, show, ask the page for its paint report, and give it the paint-mask delay.
void show_hidden_window_masked(host::App& app, host::Window& window);

// Ends the paint mask once (alpha 1 and one log line); later calls do nothing. Any thread, but
// the caller keeps `app` alive.
void finish_paint_mask(host::App& app, std::string_view reason);

// The program is ending: a mask still waiting for its paint ends without its line, so that "exit"
// stays the last line of the run. Main thread.
void drop_paint_mask();

// The page's commands.
[[nodiscard]] Result<nlohmann::json> app_ready(host::App& app,
                                               const std::optional<std::string>& reason);
[[nodiscard]] Result<nlohmann::json> window_painted(host::App& app);
[[nodiscard]] Result<nlohmann::json> show_main_window_cmd(host::App& app);

// "ui ready (...)" with at most the first 80 characters (Unicode scalar values) of `reason`.
std::string ui_ready_reason(std::string_view reason);

// Whether this is a login launch, which reveals nothing by itself; the program tells it once, from
// its arguments. Until then no launch counts as one.
void use_login_launch(bool login);

// The process-wide reveal flags, for tests that start each case afresh.
bool main_window_revealed();
bool paint_mask_pending();
void reset_reveal_state();

}  // namespace vemo::shell
