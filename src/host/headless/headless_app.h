#pragma once
// The in-memory backend: the same interface on the same GLib main loop, with no display. Windows,
// dialogs and page events are plain records, and tests play the user through the hooks below.
#include <glib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/headless/headless_clipboard.h"
#include "host/headless/later.h"

namespace vemo::host::headless {

class HeadlessWindow;

class HeadlessApp : public App {
 public:
  HeadlessApp(Builder builder, Context context);
  ~HeadlessApp() override;

  [[nodiscard]] Result<std::shared_ptr<Window>> create_window(WindowOptions options) override;
  std::vector<Monitor> monitors() const override { return monitors_; }
  std::optional<Monitor> primary_monitor() const override;
  [[nodiscard]] Result<PhysicalPosition> cursor_position() const override { return cursor_; }
  void show_message_dialog(MessageDialog dialog, std::function<void()> on_dismissed) override;
  // Answers from the main loop with what answer_file_choosers() set: by default, cancelled.
  void choose_files(FileChooserRequest request,
                    std::function<void(Result<ChosenFiles>)> on_done) override;
  HeadlessClipboard& clipboard() override { return clipboard_; }
  [[nodiscard]] Status set_menu(Menu menu) override;
  void show_context_menu(Window& window, Menu menu, std::optional<Point> at,
                         std::function<void(Status)> on_closed) override;

  // --- hooks for tests ---
  // The screen: by default one 1920x1080 monitor "headless-1" at scale 1 whose work area leaves
  // out a 40-pixel panel at the bottom. The first monitor is the primary one.
  void set_monitors(std::vector<Monitor> monitors) { monitors_ = std::move(monitors); }
  void set_cursor_position(PhysicalPosition at) { cursor_ = at; }
  // Lets a window be dispatched an event as a backend window would.
  bool deliver_window_event(Window& window, WindowEvent event) {
    return dispatch_window_event(window, event);
  }
  std::shared_ptr<HeadlessWindow> headless_window(std::string_view label) const;
  // The user presses a window's close button.
  void user_close(std::string_view label);
  // The program is launched again while it runs, with that launch's arguments (its path left out)
  // and working folder.
  void user_reopen(std::vector<std::string> arguments = {}, std::string working_dir = {}) {
    reopen(std::move(arguments), std::move(working_dir));
  }
  // The user picks a menu item.
  void user_choose_menu_item(const std::string& id) { dispatch_menu_event(id); }
  struct ShownDialog {
    MessageDialog dialog;
    std::function<void()> on_dismissed;
    bool open = true;
  };
  const std::vector<ShownDialog>& dialogs() const { return dialogs_; }
  void user_dismiss_dialog(size_t index);
  // Every file chooser shown, oldest first.
  const std::vector<FileChooserRequest>& file_choosers() const { return file_choosers_; }
  // What later file choosers answer: the paths the user chooses, nothing (cancelled), or an error
  // (no chooser can be shown).
  void answer_file_choosers(Result<ChosenFiles> answer) { file_choice_ = std::move(answer); }
  // The installed menu bar, if any.
  const std::optional<Menu>& menu_bar() const { return menu_bar_; }
  struct ShownPopup {
    std::string window;
    Menu menu;
    std::optional<Point> at;
    std::function<void(Status)> on_closed;
    bool open = true;
  };
  // Every context menu shown, oldest first.
  const std::vector<ShownPopup>& popups() const { return popups_; }
  bool popup_open() const { return !popups_.empty() && popups_.back().open; }
  // The user picks the enabled custom or check item `id` of the open context menu, which then
  // closes; false (and nothing happens) when there is no such item.
  bool user_choose_popup_item(const std::string& id);
  // The user dismisses the open context menu without a choice.
  void user_dismiss_popup();
  // Makes later context menus fail to show with `error` (nothing: show them again).
  void fail_popups(std::optional<std::string> error) { popup_failure_ = std::move(error); }
  // The user picks a predefined item of the menu bar while `window` has the focus. Quit and Close
  // Window do their job; every choice is recorded in predefined_performed().
  void user_choose_predefined(PredefinedKind kind, std::string_view label);
  const std::vector<PredefinedKind>& predefined_performed() const { return predefined_; }
  // A page at `url` in the window `window_label` calls `command` through the bridge, checked and
  // dispatched as on a real webview. The reply comes through `on_reply` on the main thread.
  void page_invoke_async(const std::string& window_label, const std::string& url,
                         const std::string& command, nlohmann::json args,
                         std::function<void(Reply)> on_reply);
  // The same, waiting (with the main loop running) for the reply; an error reply with
  // "no reply" when none comes within `timeout_ms`.
  Reply page_invoke(const std::string& window_label, const std::string& url,
                    const std::string& command, nlohmann::json args = nlohmann::json::object(),
                    int timeout_ms = 5000);
  // Whether windows can have vibrancy (default: no, as on GTK).
  void set_vibrancy_supported(bool supported) { vibrancy_supported_ = supported; }
  bool vibrancy_supported() const { return vibrancy_supported_; }
  // Runs the main loop's pending work until `done` holds or `timeout_ms` passes; true if it held.
  bool iterate_until(const std::function<bool()>& done, int timeout_ms = 5000);

 protected:
  void run_loop() override;
  void quit_loop() override;

 private:
  void close_popup();

  GMainLoop* loop_;
  std::vector<ShownDialog> dialogs_;
  std::vector<FileChooserRequest> file_choosers_;
  Result<ChosenFiles> file_choice_ = ChosenFiles();
  HeadlessClipboard clipboard_;
  // Last, so destroyed first: answers still queued go while the application is whole.
  Later file_chooser_answers_;
  std::optional<Menu> menu_bar_;
  std::vector<ShownPopup> popups_;
  std::optional<std::string> popup_failure_;
  std::vector<PredefinedKind> predefined_;
  bool vibrancy_supported_ = false;
  std::vector<Monitor> monitors_;
  PhysicalPosition cursor_;
};

class HeadlessWindow : public Window {
 public:
  HeadlessWindow(HeadlessApp& app, WindowOptions options);

  const std::string& label() const override { return options_.label; }
  App& app() override { return app_; }
  [[nodiscard]] Status show() override;
  [[nodiscard]] Status hide() override;
  // A minimized window is not on screen, as on GTK.
  [[nodiscard]] Result<bool> is_visible() const override { return visible_ && !minimized_; }
  [[nodiscard]] Status unminimize() override;
  [[nodiscard]] Status set_focus() override;
  [[nodiscard]] Status set_title(std::string_view title) override;
  [[nodiscard]] Status set_theme(std::optional<Theme> theme) override;
  [[nodiscard]] Status set_alpha(double alpha) override;
  [[nodiscard]] Status close() override;
  [[nodiscard]] Status eval(std::string_view script) override;
  [[nodiscard]] Status eval_bridge(std::string_view script) override;
  std::string url() const override { return url_; }
  [[nodiscard]] Status apply_vibrancy(Vibrancy effect) override;
  [[nodiscard]] Status remove_init_script(std::string_view source) override;
  // A headless window has no frame: its outer and inner geometry are the same.
  [[nodiscard]] Result<PhysicalPosition> outer_position() const override;
  [[nodiscard]] Result<PhysicalPosition> inner_position() const override {
    return outer_position();
  }
  [[nodiscard]] Result<PhysicalSize> outer_size() const override;
  [[nodiscard]] Result<PhysicalSize> inner_size() const override { return outer_size(); }
  [[nodiscard]] Result<double> scale_factor() const override;
  [[nodiscard]] Status set_position(PhysicalPosition position) override;
  [[nodiscard]] Status set_size(PhysicalSize size) override;
  // Fills the work area of the window's monitor (or the primary one) and back, as a window
  // manager does, with the Moved and Resized events that come with it.
  [[nodiscard]] Status maximize() override;
  [[nodiscard]] Status unmaximize() override;
  [[nodiscard]] Result<bool> is_maximized() const override;
  [[nodiscard]] Status minimize() override;
  [[nodiscard]] Result<bool> is_minimized() const override;
  // The monitor holding the window's centre.
  [[nodiscard]] Result<std::optional<Monitor>> current_monitor() const override;
  [[nodiscard]] Result<WindowTraits> traits() const override;
  [[nodiscard]] Result<std::string> current_title() const override;
  // The theme set, else light (the desktop of a headless host has no theme).
  [[nodiscard]] Result<Theme> current_theme() const override;
  // Records "drag" in history() while the test holds the pointer's button (press_pointer()).
  [[nodiscard]] Status start_dragging() override;
  // The webview fills the window.
  [[nodiscard]] Result<PhysicalPosition> webview_position() const override;
  [[nodiscard]] Result<PhysicalSize> webview_size() const override { return outer_size(); }
  [[nodiscard]] Status toggle_devtools() override;

  // --- what tests read ---
  const WindowOptions& options() const { return options_; }
  const std::string& title() const { return title_; }
  std::optional<Theme> theme() const { return theme_; }
  double alpha() const { return alpha_; }
  bool minimized() const { return minimized_; }
  bool focused() const { return focused_; }
  // Every script run in the page, in either world, in order.
  const std::vector<std::string>& evaluated_scripts() const { return scripts_; }
  // Every change of visibility and alpha, in order ("show", "hide", "alpha 0", ...).
  const std::vector<std::string>& history() const { return history_; }
  // The init scripts that later documents still get.
  const std::vector<std::string>& active_init_scripts() const { return init_scripts_; }
  const std::optional<Vibrancy>& vibrancy() const { return vibrancy_; }

  // --- the page's side, played by tests ---
  // The page follows a link: asks the navigation handler, loads the address when allowed.
  bool page_navigate(const std::string& url);
  void page_open_window(const std::string& url) const;
  void page_load(PageLoadEvent event);
  void page_set_title(const std::string& title) const;
  void press_pointer(bool pressed) { pointer_pressed_ = pressed; }
  bool devtools_open() const { return devtools_open_; }
  void set_traits(WindowTraits traits) { traits_ = traits; }
  void user_minimize() {
    minimized_ = true;
    focused_ = false;
  }
  // The user drags or resizes the window with the window manager.
  void user_move(PhysicalPosition to);
  void user_resize(PhysicalSize to);
  // Starts the window at `scale` (its size in physical pixels follows).
  void set_scale_factor(double scale);

  // Fails every later operation with `error` (nothing: succeed again).
  void fail_operations(std::optional<std::string> error) { failure_ = std::move(error); }

 private:
  [[nodiscard]] Status check() const;
  void place(PhysicalPosition position, PhysicalSize size);

  HeadlessApp& app_;
  WindowOptions options_;
  std::string url_;
  std::string title_;
  std::optional<Theme> theme_;
  bool visible_;
  double alpha_ = 1.0;
  bool minimized_ = false;
  bool focused_ = false;
  PhysicalPosition position_;
  PhysicalSize size_;
  double scale_ = 1;
  bool maximized_ = false;
  // Where an unmaximize returns to.
  PhysicalPosition normal_position_;
  PhysicalSize normal_size_;
  std::vector<std::string> scripts_;
  std::vector<std::string> history_;
  std::vector<std::string> init_scripts_;
  std::optional<Vibrancy> vibrancy_;
  std::optional<std::string> failure_;
  WindowTraits traits_;
  bool pointer_pressed_ = false;
  bool devtools_open_ = false;
};

}  // namespace vemo::host::headless
