/*
 * Implements App and Window in memory on a GLib main loop. HeadlessApp keeps records of dialogs,
 * file choosers, menus, context menus and predefined choices, and its user_* hooks drive the
 * stored callbacks in the order the GTK backend uses. HeadlessWindow stores its geometry, title,
 * visibility and scripts. Each of its operations first passes check(), so fail_operations() makes
 * them fail, and every change of geometry goes through place(), which delivers Moved and Resized
 * events through the app. page_invoke() runs the loop through iterate_until() until the bridge
 * reply arrives.
 */
#include "host/headless/headless_app.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace vemo::host::headless {

// The work area is 40 pixels shorter than the monitor (1080 - 1040), leaving room for a panel at
// the bottom.
HeadlessApp::HeadlessApp(Builder builder, Context context)
    : App(std::move(builder), std::move(context)),
      loop_(g_main_loop_new(nullptr, FALSE)),
      monitors_{Monitor{.name = "headless-1",
                        .position = {0, 0},
                        .size = {1920, 1080},
                        .scale_factor = 1,
                        .work_area_position = {0, 0},
                        .work_area_size = {1920, 1040}}} {}

std::optional<Monitor> HeadlessApp::primary_monitor() const {
  // With no monitors there is no primary one, and maximize() then leaves the geometry as it is.
  if (monitors_.empty()) return std::nullopt;
  return monitors_.front();
}

HeadlessApp::~HeadlessApp() {
  g_main_loop_unref(loop_);
}

void HeadlessApp::run_loop() {
  // Setup runs from inside the loop, as with a real backend.
  run_after(std::chrono::milliseconds(0), [this](App&) { start(); });
  g_main_loop_run(loop_);
}

void HeadlessApp::quit_loop() {
  g_main_loop_quit(loop_);
}

Result<std::shared_ptr<Window>> HeadlessApp::create_window(WindowOptions options) {
  // Labels are unique; a duplicate fails before any page scripts are added or window_created runs.
  if (window(options.label)) {
    return fail(fmt::format("a window with the label `{}` already exists", options.label));
  }
  add_page_scripts(options);
  auto w = std::make_shared<HeadlessWindow>(*this, std::move(options));
  add_window(w);
  window_created(*w);
  return w;
}

std::shared_ptr<HeadlessWindow> HeadlessApp::headless_window(std::string_view label) const {
  return std::static_pointer_cast<HeadlessWindow>(window(label));
}

void HeadlessApp::user_close(std::string_view label) {
  auto w = window(label);
  if (!w) return;
  // When dispatching CloseRequested returns false, the window stays and no Destroyed event
  // follows.
  if (!dispatch_window_event(*w, WindowEvent::Kind::CloseRequested)) return;
  dispatch_window_event(*w, WindowEvent::Kind::Destroyed);
  remove_window(label);
}

void HeadlessApp::show_message_dialog(MessageDialog dialog, std::function<void()> on_dismissed) {
  // Dialogs are never removed, so the index into dialogs() stays valid; a dismissed dialog stays
  // with open set to false.
  dialogs_.push_back({std::move(dialog), std::move(on_dismissed), true});
}

void HeadlessApp::user_dismiss_dialog(size_t index) {
  // An index out of range or already dismissed is ignored, so each on_dismissed runs at most once.
  if (index >= dialogs_.size() || !dialogs_[index].open) return;
  dialogs_[index].open = false;
  if (auto callback = dialogs_[index].on_dismissed) callback();
}

void HeadlessApp::choose_files(FileChooserRequest request,
                               std::function<void(Result<ChosenFiles>)> on_done) {
  file_choosers_.push_back(std::move(request));
  // The user answers later, as with a real chooser.
  file_chooser_answers_.post([on_done = std::move(on_done), answer = file_choice_]() mutable {
    on_done(std::move(answer));
  });
}

Status HeadlessApp::set_menu(Menu menu) {
  // An invalid menu leaves the previous menu bar in place.
  if (auto valid = validate_menu(menu); !valid) return valid;
  menu_bar_ = std::move(menu);
  return {};
}

void HeadlessApp::show_context_menu(Window& window, Menu menu, std::optional<Point> at,
                                    std::function<void(Status)> on_closed) {
  if (auto valid = validate_menu(menu); !valid) {
    on_closed(valid);
    return;
  }
  // As with GTK, a new context menu first dismisses one still open, whatever becomes of the new.
  user_dismiss_popup();
  // The failure is checked after the dismissal, so the previous menu closes even when the new one
  // fails.
  if (popup_failure_) {
    on_closed(fail(*popup_failure_));
    return;
  }
  // As with GTK, a menu without items closes as soon as it opens.
  if (menu.items.empty()) {
    // Recorded as already closed and with no callback kept, since on_closed is called at once with
    // success.
    popups_.push_back({window.label(), std::move(menu), at, {}, false});
    on_closed({});
    return;
  }
  popups_.push_back({window.label(), std::move(menu), at, std::move(on_closed), true});
}

namespace {
// Depth first: a matching item that is disabled ends the search with null even if a later entry
// has the same id, and disabled submenus are not searched.
const MenuEntry* find_item(const std::vector<MenuEntry>& entries, const std::string& id) {
  for (const auto& entry : entries) {
    if (const auto* item = std::get_if<MenuItem>(&entry.value); item && item->id == id) {
      return item->enabled ? &entry : nullptr;
    }
    if (const auto* item = std::get_if<CheckMenuItem>(&entry.value); item && item->id == id) {
      return item->enabled ? &entry : nullptr;
    }
    if (const auto* submenu = std::get_if<Submenu>(&entry.value); submenu && submenu->enabled) {
      if (const auto* found = find_item(submenu->items, id)) return found;
    }
  }
  return nullptr;
}
}  // namespace

bool HeadlessApp::user_choose_popup_item(const std::string& id) {
  // Only the most recent popup can be open, so only its items can be chosen.
  if (!popup_open() || !find_item(popups_.back().menu.items, id)) return false;
  // As with GTK, the choice reaches the handler before the menu reports that it closed.
  dispatch_menu_event(id);
  close_popup();
  return true;
}

void HeadlessApp::user_dismiss_popup() {
  if (popup_open()) close_popup();
}

void HeadlessApp::close_popup() {
  auto& popup = popups_.back();
  popup.open = false;
  // Moving the callback out empties the record, so a second close cannot call it again; closing
  // always reports success.
  if (auto callback = std::move(popup.on_closed)) callback({});
}

void HeadlessApp::user_choose_predefined(PredefinedKind kind, std::string_view label) {
  predefined_.push_back(kind);
  auto target = window(label);
  switch (kind) {
    case PredefinedKind::Quit:
      exit(0);
      break;
    case PredefinedKind::CloseWindow:
      if (target) (void)target->close();
      // Goes through close() and so through user_close(), where close handlers can still keep the
      // window; its Status is ignored.
      break;
    case PredefinedKind::Minimize:
    case PredefinedKind::Hide:
      // Hide is played as a minimize, which also drops the focus.
      if (target) static_cast<HeadlessWindow&>(*target).user_minimize();
      break;
    default:
      break;
  }
}

bool HeadlessApp::iterate_until(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // done() is tested before the deadline, so a condition that already holds returns true even with
  // a timeout of 0. A non-blocking iteration sleeps 1 ms only when it dispatched nothing.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Work posted from other threads wakes the context; a short nap keeps the loop from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

void HeadlessApp::page_invoke_async(const std::string& window_label, const std::string& url,
                                    const std::string& command, nlohmann::json args,
                                    std::function<void(Reply)> on_reply) {
  Invocation call{command, std::move(args), window_label, window_label, url};
  invoke(call, Responder(*this, command, std::move(on_reply)));
}

Reply HeadlessApp::page_invoke(const std::string& window_label, const std::string& url,
                               const std::string& command, nlohmann::json args, int timeout_ms) {
  // Shared so that a reply arriving after a timeout still writes to live storage instead of to
  // this frame.
  auto reply = std::make_shared<std::optional<Reply>>();
  page_invoke_async(window_label, url, command, std::move(args),
                    [reply](Reply r) { *reply = std::move(r); });
  if (!iterate_until([&] { return reply->has_value(); }, timeout_ms)) {
    // A reply that comes later lands in the shared optional and is dropped.
    return Reply{false, nlohmann::json("no reply")};
  }
  return std::move(**reply);
}

// options_ keeps the original width and height, which set_scale_factor() reads again.
HeadlessWindow::HeadlessWindow(HeadlessApp& app, WindowOptions options)
    : app_(app),
      options_(std::move(options)),
      url_(options_.url),
      title_(options_.title),
      theme_(options_.theme),
      visible_(options_.visible),
      size_{options_.width, options_.height},
      init_scripts_(options_.init_scripts) {}

Status HeadlessWindow::apply_vibrancy(Vibrancy effect) {
  if (auto s = check(); !s) return s;
  if (!app_.vibrancy_supported()) return fail("window vibrancy is not supported on this platform");
  vibrancy_ = effect;
  return {};
}

Status HeadlessWindow::remove_init_script(std::string_view source) {
  if (auto s = check(); !s) return s;
  // Only the first identical script is removed.
  auto it = std::find(init_scripts_.begin(), init_scripts_.end(), source);
  if (it == init_scripts_.end()) return fail("no such init script");
  init_scripts_.erase(it);
  return {};
}

Status HeadlessWindow::check() const {
  if (failure_) return fail(*failure_);
  return {};
}

Status HeadlessWindow::show() {
  if (auto s = check(); !s) return s;
  visible_ = true;
  history_.emplace_back("show");
  return {};
}

Status HeadlessWindow::hide() {
  if (auto s = check(); !s) return s;
  visible_ = false;
  history_.emplace_back("hide");
  return {};
}

Status HeadlessWindow::unminimize() {
  if (auto s = check(); !s) return s;
  minimized_ = false;
  return {};
}

Status HeadlessWindow::set_focus() {
  if (auto s = check(); !s) return s;
  focused_ = true;
  return {};
}

Status HeadlessWindow::set_title(std::string_view title) {
  if (auto s = check(); !s) return s;
  title_ = std::string(title);
  return {};
}

Status HeadlessWindow::set_theme(std::optional<Theme> theme) {
  if (auto s = check(); !s) return s;
  theme_ = theme;
  return {};
}

Status HeadlessWindow::set_alpha(double alpha) {
  if (auto s = check(); !s) return s;
  alpha_ = alpha;
  history_.push_back(fmt::format("alpha {}", alpha));
  return {};
}

Status HeadlessWindow::close() {
  if (auto s = check(); !s) return s;
  // Takes the same path as the close button, so a vetoed close still returns success.
  app_.user_close(options_.label);
  return {};
}

Status HeadlessWindow::eval(std::string_view script) {
  if (auto s = check(); !s) return s;
  scripts_.emplace_back(script);
  return {};
}

Status HeadlessWindow::eval_bridge(std::string_view script) {
  return eval(script);
}

bool HeadlessWindow::page_navigate(const std::string& url) {
  // When the handler refuses, url_ keeps the old address.
  if (options_.on_navigation && !options_.on_navigation(url)) return false;
  url_ = url;
  return true;
}

void HeadlessWindow::page_open_window(const std::string& url) const {
  if (options_.on_new_window) options_.on_new_window(url);
}

void HeadlessWindow::page_load(PageLoadEvent event) {
  if (options_.on_page_load) options_.on_page_load(event, url_);
}

void HeadlessWindow::page_set_title(const std::string& title) const {
  if (options_.on_document_title) options_.on_document_title(title);
}

}  // namespace vemo::host::headless

namespace vemo::host::headless {

Result<PhysicalPosition> HeadlessWindow::outer_position() const {
  if (auto s = check(); !s) return fail(s.error());
  return position_;
}

Result<PhysicalSize> HeadlessWindow::outer_size() const {
  if (auto s = check(); !s) return fail(s.error());
  return size_;
}

Result<double> HeadlessWindow::scale_factor() const {
  if (auto s = check(); !s) return fail(s.error());
  return scale_;
}

void HeadlessWindow::set_scale_factor(double scale) {
  scale_ = scale;
  // Recomputes from the original options: 800x600 at scale 1.5 gives 1200x900, with fractions
  // truncated; no Resized event is sent.
  size_ = {static_cast<int>(options_.width * scale), static_cast<int>(options_.height * scale)};
}

void HeadlessWindow::place(PhysicalPosition position, PhysicalSize size) {
  // Compared before storing, so events come only for real changes, Moved before Resized, and
  // handlers read the new geometry.
  const bool moved = position != position_;
  const bool resized = size != size_;
  position_ = position;
  size_ = size;
  if (moved) {
    app_.deliver_window_event(*this, WindowEvent::moved(position));
  }
  if (resized) {
    app_.deliver_window_event(*this, WindowEvent::resized(size));
  }
}

Status HeadlessWindow::set_position(PhysicalPosition position) {
  if (auto s = check(); !s) return s;
  place(position, size_);
  return {};
}

Status HeadlessWindow::set_size(PhysicalSize size) {
  if (auto s = check(); !s) return s;
  // Zero or negative sizes are rejected; positions have no limit.
  if (size.width <= 0 || size.height <= 0) return fail("a window size must be positive");
  place(position_, size);
  return {};
}

void HeadlessWindow::user_move(PhysicalPosition to) {
  // The user_* moves skip check(), so a window failing its operations can still be moved by the
  // window manager.
  place(to, size_);
}

void HeadlessWindow::user_resize(PhysicalSize to) {
  place(position_, to);
}

Status HeadlessWindow::maximize() {
  if (auto s = check(); !s) return s;
  if (maximized_) return {};
  auto monitor = current_monitor();
  // Falls back to the primary monitor when the lookup fails or the window's centre is on no
  // monitor; on the default screen the window becomes (0,0) 1920x1040.
  std::optional<Monitor> target = monitor && *monitor ? *monitor : app_.primary_monitor();
  // The current geometry is saved before place() overwrites it.
  normal_position_ = position_;
  normal_size_ = size_;
  maximized_ = true;
  // With no monitor at all, the window counts as maximized with its geometry unchanged.
  if (target) place(target->work_area_position, target->work_area_size);
  return {};
}

Status HeadlessWindow::unmaximize() {
  if (auto s = check(); !s) return s;
  if (!maximized_) return {};
  maximized_ = false;
  // Returns to the saved geometry, so moves made while maximized are lost.
  place(normal_position_, normal_size_);
  return {};
}

Result<bool> HeadlessWindow::is_maximized() const {
  if (auto s = check(); !s) return fail(s.error());
  return maximized_;
}

Status HeadlessWindow::minimize() {
  if (auto s = check(); !s) return s;
  user_minimize();
  return {};
}

Result<bool> HeadlessWindow::is_minimized() const {
  if (auto s = check(); !s) return fail(s.error());
  return minimized_;
}

Result<std::optional<Monitor>> HeadlessWindow::current_monitor() const {
  if (auto s = check(); !s) return fail(s.error());
  // The centre decides: at (100,50) with size 800x600, the point is (500,350).
  return monitor_at(app_.monitors(),
                    {position_.x + size_.width / 2, position_.y + size_.height / 2});
}

}  // namespace vemo::host::headless

namespace vemo::host::headless {

Result<WindowTraits> HeadlessWindow::traits() const {
  if (auto s = check(); !s) return fail(s.error());
  WindowTraits traits = traits_;
  // The focus comes from the window's own state, not from what set_traits() stored.
  traits.focused = focused_;
  return traits;
}

Result<std::string> HeadlessWindow::current_title() const {
  if (auto s = check(); !s) return fail(s.error());
  return title_;
}

Result<Theme> HeadlessWindow::current_theme() const {
  if (auto s = check(); !s) return fail(s.error());
  return theme_.value_or(Theme::Light);
}

Status HeadlessWindow::start_dragging() {
  if (auto s = check(); !s) return s;
  // Needs press_pointer(true) first.
  if (!pointer_pressed_) return fail("dragging needs the primary mouse button held down");
  history_.emplace_back("drag");
  return {};
}

Result<PhysicalPosition> HeadlessWindow::webview_position() const {
  if (auto s = check(); !s) return fail(s.error());
  return PhysicalPosition{0, 0};
}

Status HeadlessWindow::toggle_devtools() {
  if (auto s = check(); !s) return s;
  devtools_open_ = !devtools_open_;
  return {};
}

}  // namespace vemo::host::headless
