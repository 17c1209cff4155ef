#pragma once
// The real backend: a GtkApplication (unique on the session bus) whose windows each hold one
// WebKitGTK webview.
#include <gtk/gtk.h>

#include <memory>

#include "host/app.h"
#include "host/gtk/gtk_menu.h"

namespace vemo::host::gtk {

class GtkApp : public App {
 public:
  // Fails when GTK cannot start (no display).
  static Result<std::unique_ptr<App>> create(Builder builder, Context context);
  ~GtkApp() override;

  Result<std::shared_ptr<Window>> create_window(WindowOptions options) override;
  void show_message_dialog(MessageDialog dialog, std::function<void()> on_dismissed) override;
  Status set_menu(Menu menu) override;
  void show_context_menu(Window& window, Menu menu, std::optional<Point> at,
                         std::function<void(Status)> on_closed) override;
  // For the menus: a custom or check item was chosen.
  void menu_item_chosen(const std::string& id) { dispatch_menu_event(id); }

  // For the windows: route their events through the application's handlers.
  bool window_event(Window& window, WindowEvent::Kind kind) {
    return dispatch_window_event(window, kind);
  }
  void window_destroyed(std::string_view label) { remove_window(label); }
  void document_changed(std::string_view webview) { page_document_changed(webview); }
  GtkApplication* application() const { return application_; }

 protected:
  void run_loop() override;
  void quit_loop() override;

 private:
  GtkApp(Builder builder, Context context);
  void on_activate();

  GtkApplication* application_ = nullptr;
  bool activated_ = false;
  MenuBar menu_bar_;
};

}  // namespace vemo::host::gtk
