#include "host/gtk/gtk_app.h"

#include "base/glib_ptr.h"
#include "host/gtk/asset_scheme.h"
#include "host/gtk/gtk_window.h"

namespace vemo::host::gtk {

GtkApp::GtkApp(Builder builder, Context context) : App(std::move(builder), std::move(context)) {}

Result<std::unique_ptr<App>> GtkApp::create(Builder builder, Context context) {
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display (is DISPLAY set?)");
  const std::string id = context.config.identifier;
  std::unique_ptr<GtkApp> app(new GtkApp(std::move(builder), std::move(context)));
  app->application_ = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_set_application_name(app->config().product_name.c_str());
  g_signal_connect_swapped(app->application_, "activate",
                           G_CALLBACK(+[](GtkApp* self) { self->on_activate(); }), app.get());
  register_asset_scheme();
  return std::unique_ptr<App>(std::move(app));
}

GtkApp::~GtkApp() {
  for (const auto& w : windows()) static_cast<GtkWebviewWindow&>(*w).destroy_widget();
  if (application_) g_object_unref(application_);
}

void GtkApp::on_activate() {
  // Later activations come from a second launch, which GApplication forwards here and ends.
  if (activated_) {
    reopen();
    return;
  }
  activated_ = true;
  // The application lives without any window while a startup failure is reported.
  g_application_hold(G_APPLICATION(application_));
  start();
}

void GtkApp::run_loop() {
  base::GErrorSlot error;
  if (!g_application_register(G_APPLICATION(application_), nullptr, error.out())) {
    // Without a session bus there is no one to be unique against: run on our own.
    g_object_unref(application_);
    application_ = gtk_application_new(config().identifier.c_str(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect_swapped(application_, "activate",
                             G_CALLBACK(+[](GtkApp* self) { self->on_activate(); }), this);
  }
  // The program's own arguments are not GApplication options; only the name is passed on.
  char name[] = "vemo-agent";
  char* argv[] = {name, nullptr};
  g_application_run(G_APPLICATION(application_), 1, argv);
}

void GtkApp::quit_loop() {
  g_application_quit(G_APPLICATION(application_));
}

Result<std::shared_ptr<Window>> GtkApp::create_window(WindowOptions options) {
  if (window(options.label)) {
    return fail("a window with the label `" + options.label + "` already exists");
  }
  auto created = GtkWebviewWindow::create(*this, std::move(options));
  if (!created) return fail(created.error());
  add_window(*created);
  return std::shared_ptr<Window>(*created);
}

void GtkApp::show_message_dialog(MessageDialog dialog, std::function<void()> on_dismissed) {
  const GtkMessageType type = dialog.kind == DialogKind::Error     ? GTK_MESSAGE_ERROR
                              : dialog.kind == DialogKind::Warning ? GTK_MESSAGE_WARNING
                                                                   : GTK_MESSAGE_INFO;
  GtkWidget* widget = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                             dialog.message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
  gtk_application_add_window(application_, GTK_WINDOW(widget));
  auto* callback = new std::function<void()>(std::move(on_dismissed));
  g_signal_connect_data(
      widget, "response", G_CALLBACK(+[](GtkWidget* self, gint, gpointer data) {
        // Destroying the dialog frees `data`, so the callback is taken out first.
        auto callback = std::move(*static_cast<std::function<void()>*>(data));
        gtk_widget_destroy(self);
        if (callback) callback();
      }),
      callback, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
      G_CONNECT_DEFAULT);
  gtk_window_present(GTK_WINDOW(widget));
}

Status GtkApp::set_menu(Menu menu) {
  return menu_bar_.install(*this, menu);
}

void GtkApp::show_context_menu(Window& window, Menu menu, std::optional<Point> at,
                               std::function<void(Status)> on_closed) {
  if (auto valid = validate_menu(menu); !valid) {
    on_closed(valid);
    return;
  }
  auto* target = dynamic_cast<GtkWebviewWindow*>(&window);
  if (!target || !target->gtk_window()) {
    on_closed(fail("the window no longer exists"));
    return;
  }
  show_popup(*this, target->shared_from_this(), menu, at, std::move(on_closed));
}

}  // namespace vemo::host::gtk
