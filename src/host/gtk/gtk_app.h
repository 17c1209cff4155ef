#pragma once
// The real backend: a GtkApplication (unique on the session bus) whose windows each hold one
// WebKitGTK webview.
#include <gtk/gtk.h>

#include <memory>

#include "base/glib_ptr.h"
#include "host/app.h"
#include "host/gtk/gtk_clipboard.h"
#include "host/gtk/gtk_menu.h"

namespace vemo::host::gtk {

class GtkApp : public App {
 public:
  // Fails when GTK cannot start (no display).
  [[nodiscard]] static Result<std::unique_ptr<App>> create(Builder builder, Context context);
  ~GtkApp() override;

  [[nodiscard]] Result<std::shared_ptr<Window>> create_window(WindowOptions options) override;
  void warm_up_webviews() override;
  void forget_web_caches() const override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  [[nodiscard]] Result<PhysicalPosition> cursor_position() const override;
  void show_message_dialog(MessageDialog dialog, std::function<void()> on_dismissed) override;
  void choose_files(FileChooserRequest request,
                    std::function<void(Result<ChosenFiles>)> on_done) override;
  Clipboard& clipboard() override { return clipboard_; }
  [[nodiscard]] Status set_menu(Menu menu) override;
  void show_context_menu(Window& window, Menu menu, std::optional<Point> at,
                         std::function<void(Status)> on_closed) override;
  // Opens the hooks below to the backend's own windows and menus, and to no one else: the
  // program reaches the application only through the host's interface.
  class BackendKey {
    friend class GtkWebviewWindow;
    friend BackendKey menu_backend_key();
    BackendKey() = default;
  };
  // For the menus: a custom or check item was chosen.
  void menu_item_chosen(BackendKey, const std::string& id) { dispatch_menu_event(id); }
  // For the windows: route their events through the application's handlers.
  bool window_event(BackendKey, Window& window, WindowEvent::Kind kind) {
    return dispatch_window_event(window, kind);
  }
  bool window_event(BackendKey, Window& window, WindowEvent event) {
    return dispatch_window_event(window, event);
  }
  void window_destroyed(BackendKey, std::string_view label) { remove_window(label); }
  void document_changed(BackendKey, std::string_view webview) { page_document_changed(webview); }
  GtkApplication* application() const { return application_.get(); }
  // The display went away for good: runs the exit path at once; returns the exit code.
  int display_lost();

 protected:
  void run_loop() override;
  void quit_loop() override;
  void exit_started() override;

 private:
  GtkApp(Builder builder, Context context);
  void on_activate();
  // A second launch with arguments reaches the running instance through an action of its own.
  void install_launch_action();
  void on_launch(GVariant* parameter);
  // Primary: this process is the one instance. Secondary: another instance runs and has been
  // asked to reopen; this one ends with 0. Alone: no session bus, no one to be unique against.
  enum class Uniqueness { Primary, Secondary, Alone };
  Uniqueness become_unique();

  base::GObjectPtr<GtkApplication> application_;
  bool activated_ = false;
  MenuBar menu_bar_;
  GtkSystemClipboard clipboard_{*this};
};

}  // namespace vemo::host::gtk
