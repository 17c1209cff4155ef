#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "host/gtk/page_guard.h"
#include "host/window.h"

namespace vemo::host::gtk {

class GtkApp;

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

// A GtkWindow holding one WebKitWebView.
class GtkWebviewWindow : public Window, public std::enable_shared_from_this<GtkWebviewWindow> {
 public:
  [[nodiscard]] static Result<std::shared_ptr<GtkWebviewWindow>> create(GtkApp& app,
                                                                        WindowOptions options);
  ~GtkWebviewWindow() override;

  const std::string& label() const override { return options_.label; }
  App& app() override;
  [[nodiscard]] Status show() override;
  [[nodiscard]] Status hide() override;
  [[nodiscard]] Result<bool> is_visible() const override;
  [[nodiscard]] Status unminimize() override;
  [[nodiscard]] Status set_focus() override;
  [[nodiscard]] Status set_title(std::string_view title) override;
  [[nodiscard]] Status set_theme(std::optional<Theme> theme) override;
  [[nodiscard]] Status set_alpha(double alpha) override;
  [[nodiscard]] Status close() override;
  [[nodiscard]] Status eval(std::string_view script) override;
  [[nodiscard]] Status eval_bridge(std::string_view script) override;
  std::string url() const override;
  [[nodiscard]] Status apply_vibrancy(Vibrancy effect) override;
  [[nodiscard]] Status remove_init_script(std::string_view source) override;
  [[nodiscard]] Result<PhysicalPosition> outer_position() const override;
  [[nodiscard]] Result<PhysicalPosition> inner_position() const override;
  [[nodiscard]] Result<PhysicalSize> outer_size() const override;
  [[nodiscard]] Result<PhysicalSize> inner_size() const override;
  [[nodiscard]] Result<double> scale_factor() const override;
  [[nodiscard]] Status set_position(PhysicalPosition position) override;
  [[nodiscard]] Status set_size(PhysicalSize size) override;
  [[nodiscard]] Status maximize() override;
  [[nodiscard]] Status unmaximize() override;
  [[nodiscard]] Result<bool> is_maximized() const override;
  [[nodiscard]] Status minimize() override;
  [[nodiscard]] Result<bool> is_minimized() const override;
  [[nodiscard]] Result<std::optional<Monitor>> current_monitor() const override;
  [[nodiscard]] Result<WindowTraits> traits() const override;
  [[nodiscard]] Result<std::string> current_title() const override;
  [[nodiscard]] Result<Theme> current_theme() const override;
  [[nodiscard]] Status start_dragging() override;
  [[nodiscard]] Result<PhysicalPosition> webview_position() const override;
  [[nodiscard]] Result<PhysicalSize> webview_size() const override;
  [[nodiscard]] Status toggle_devtools() override;

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* webview() const { return webview_; }
  void destroy_widget();

 private:
  GtkWebviewWindow(GtkApp& app, WindowOptions options);
  [[nodiscard]] Status alive() const;
  void build();
  // Signal handlers.
  gboolean on_delete();
  void on_configure();
  void on_destroy();
  gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_create(WebKitNavigationAction* action);
  void on_load_changed(WebKitLoadEvent event);
  // The first document loads once the main frame's rules are in place (or could not be).
  void load_first_document(Result<ContentFilterPtr> rules);
  void on_title_changed();
  gboolean on_script_message(JSCValue* value, WebKitScriptMessageReply* reply);
  // Hands on the calls read so far, in the order the page sent them.
  void dispatch_read_calls();
  struct ArrivingCall;
  // Reads a large message, whole or in parts, off the main loop; then dispatches.
  void read_on_worker(std::shared_ptr<ArrivingCall> call, std::vector<std::string> parts,
                      size_t size);

  GtkApp& app_;
  WindowOptions options_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* webview_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;  // owned by the webview
  // The init scripts as added, so that one can be withdrawn by its text.
  std::vector<std::pair<std::string, UserScriptPtr>> scripts_;
  PageGuard guard_;
  bool start_held_ = false;  // a load's start not yet told: it may be a refused navigation
  bool refused_ = false;     // the last load failed as the guard's refusal
  // The page's calls in the order sent; a large one is read on a worker while later ones wait.
  std::deque<std::shared_ptr<ArrivingCall>> arriving_;
  // The parts of a large message so far, joined on the worker that reads it.
  std::vector<std::string> parts_;
  size_t parts_size_ = 0;
  bool parts_overflow_ = false;
  // The geometry last reported, so that only real changes become events.
  std::optional<PhysicalPosition> reported_position_;
  std::optional<PhysicalSize> reported_size_;
};

}  // namespace vemo::host::gtk
