/*
 * Keeps process-wide flags that record whether the main window has been revealed and whether a
 * transparent paint mask is waiting. Timed reveals run on detached threads that sleep and then
 * post to the main thread. reveal_main_window logs and shows at most once, and never for a login
 * launch, while show_main_window shows regardless and marks the window revealed. A hidden window
 * is shown at alpha 0 and turned opaque by finish_paint_mask on whichever comes first, the page's
 * paint report or the paint-mask timeout.
 */
#include "shell/reveal.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/launch_instant.h"
#include "base/thread.h"
#include "base/utf8.h"
#include "host/app.h"
#include "logging/desktop_log.h"
#include "shell/window_appkit.h"

namespace vemo::shell {
namespace {

// The most characters of the page's reason that ui_ready_reason keeps.
constexpr size_t kReasonLimit = 80;

// Process-wide: every reveal path, timer and command sees the same flags.
std::atomic<bool> revealed{false};
std::atomic<bool> mask_pending{false};
std::atomic<bool> login_launch{false};
std::mutex mask_started_mutex;
std::mutex delays_mutex;
RevealDelays delays;
std::optional<std::chrono::steady_clock::time_point> mask_started_at;

// Shows, unminimizes and focuses; each step runs whatever the one before did.
void show_unminimize_focus(host::Window& window) {
  (void)window.show();
  (void)window.unminimize();
  (void)window.set_focus();
  window_appkit::refresh_traffic_lights(window);
}

}  // namespace

RevealDelays reveal_delays() {
  std::lock_guard lock(delays_mutex);
  return delays;
}

void use_reveal_delays(RevealDelays chosen) {
  std::lock_guard lock(delays_mutex);
  delays = chosen;
}

void use_login_launch(bool login) {
  login_launch.store(login);
}

bool main_window_revealed() {
  return revealed.load();
}

bool paint_mask_pending() {
  return mask_pending.load();
}

void reset_reveal_state() {
  revealed.store(false);
  mask_pending.store(false);
  std::lock_guard lock(mask_started_mutex);
  mask_started_at.reset();
}

void reveal_main_window_later(host::App& app, std::chrono::milliseconds delay, std::string reason) {
  // A timer the system cannot start is simply not there; the page can still reveal the window.
  (void)base::start_detached_thread(
      "reveal-main-window", [handle = app.handle(), delay, reason = std::move(reason)] {
        std::this_thread::sleep_for(delay);
        // Checked on the sleeping thread before posting; a reveal that lands after the post is
        // still caught by reveal_main_window's exchange.
        if (revealed.load()) return;
        handle.run_on_main_thread([reason](host::App& app) { reveal_main_window(app, reason); });
      });
}

void reveal_main_window(host::App& app, std::string_view reason) {
  // A login launch stays hidden until the user asks; the flag stays unset for that.
  if (login_launch.load()) return;
  // exchange lets only the first caller through, so racing timers and app_ready log and show once.
  if (revealed.exchange(true)) return;
  logging::desktop_log(
      app, fmt::format("main window revealed by {} (+{}ms)", reason, base::millis_since_launch()));
  show_main_window(app);
}

void show_main_window(host::App& app) {
  // Set unconditionally, so an explicit show also silences any pending timed reveals, even for a
  // login launch.
  revealed.exchange(true);
  auto window = app.window(kMainWindowLabel);
  if (!window) return;
  auto visible = window->is_visible();
  // An unknown visibility takes the plain show path; only a window known to be hidden is masked.
  if (visible && !*visible) {
    show_hidden_window_masked(app, *window);
    return;
  }
  show_unminimize_focus(*window);
}

void show_hidden_window_masked(host::App& app, host::Window& window) {
  {
    std::lock_guard lock(mask_started_mutex);
    mask_started_at = std::chrono::steady_clock::now();
  }
  mask_pending.exchange(true);
  window_appkit::set_window_alpha(window, 0.0);
  show_unminimize_focus(window);
  (void)window.eval(kPaintReportScript);
  (void)base::start_detached_thread(
      "paint-mask", [handle = app.handle(), timeout = reveal_delays().paint_mask] {
        std::this_thread::sleep_for(timeout);
        handle.run_on_main_thread([](host::App& app) { finish_paint_mask(app, "timed out"); });
      });
}

void finish_paint_mask(host::App& app, std::string_view reason) {
  // exchange lets only one of the paint report and the timeout end the mask; the other finds false
  // and returns without logging.
  if (!mask_pending.exchange(false)) return;
  if (auto window = app.window(kMainWindowLabel)) window_appkit::set_window_alpha(*window, 1.0);
  uint64_t elapsed = 0;
  {
    std::lock_guard lock(mask_started_mutex);
    if (mask_started_at) {
      // elapsed stays 0 when no start time was recorded, as after reset_reveal_state.
      elapsed = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - *mask_started_at)
                                          .count());
    }
  }
  logging::desktop_log(app, fmt::format("window shown after {}ms ({})", elapsed, reason));
}

void drop_paint_mask() {
  // Only clears the flag: the alpha is left unchanged, and the pending timeout then returns early.
  mask_pending.store(false);
}

std::string ui_ready_reason(std::string_view reason) {
  return fmt::format("ui ready ({})", base::first_chars(reason, kReasonLimit));
}

Result<nlohmann::json> app_ready(host::App& app, const std::optional<std::string>& reason) {
  // A missing reason gives "ui ready ()".
  const std::string text = ui_ready_reason(reason.value_or(""));
  // Posted rather than run inline, so the command returns null at once.
  app.handle().run_on_main_thread([text](host::App& app) { reveal_main_window(app, text); });
  return nullptr;
}

Result<nlohmann::json> window_painted(host::App& app) {
  finish_paint_mask(app, "painted");
  return nullptr;
}

Result<nlohmann::json> show_main_window_cmd(host::App& app) {
  show_main_window(app);
  return nullptr;
}

}  // namespace vemo::shell
