#include "host/gtk/gtk_app.h"

#include <fmt/format.h>

#include "base/glib_ptr.h"
#include "base/quit_request.h"
#include "host/gtk/app_icon.h"
#include "host/gtk/asset_scheme.h"
#include "host/gtk/automation.h"
#include "host/gtk/display_loss.h"
#include "host/gtk/gtk_file_chooser.h"
#include "host/gtk/gtk_screen.h"
#include "host/gtk/gtk_window.h"
#include "host/gtk/render_mode.h"
#include "host/gtk/web_engine.h"
#include "host/main_queue.h"

namespace vemo::host::gtk {

GtkApp::GtkApp(Builder builder, Context context) : App(std::move(builder), std::move(context)) {}

namespace {

// The application that runs the exit path when the display goes away; main thread only.
GtkApp* display_owner = nullptr;

// The action a second launch with arguments activates on the running instance: its arguments
// (its path left out) and its working folder, as bytes (neither has to be UTF-8).
constexpr const char* kLaunchAction = "launch";
constexpr const char* kLaunchActionType = "(aayay)";

}  // namespace

int GtkApp::display_lost() {
  return exit_at_once(0);
}

namespace {

// A display that is named but does not answer yet (a login launch racing the session's start, an
// X server busy with other clients) gets a few more tries before the start gives up; a quit
// request ends the tries.
bool open_display() {
  if (gtk_init_check(nullptr, nullptr)) return true;
  if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY")) return false;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (base::wait_for_quit(std::chrono::milliseconds(500))) return false;
    if (gtk_init_check(nullptr, nullptr)) return true;
  }
  return false;
}

}  // namespace

Result<std::unique_ptr<App>> GtkApp::create(Builder builder, Context context) {
  keep_gl_out_of_startup();
  if (!open_display()) {
    withdraw_gl_switches();
    const char* named = g_getenv("DISPLAY");
    return fail(named ? fmt::format("cannot open the display {}", named)
                      : std::string("cannot open a display (is DISPLAY set?)"));
  }
  const std::string id = context.config.identifier;
  // The window class is the application id, as the app id of a Wayland window is: the desktop
  // entry's StartupWMClass names it, whatever the executable happens to be called.
  gdk_set_program_class(id.c_str());
  std::unique_ptr<GtkApp> app(new GtkApp(std::move(builder), std::move(context)));
  // Both before WebKit's first context exists: it takes its folders and reads the inspector
  // settings when it is made (a driven launch makes it in prepare()).
  engine::Storage storage;
  if (auto data = app->paths().app_data_dir()) storage.data = *data / "WebKit";
  if (auto cache = app->paths().app_cache_dir()) storage.cache = *cache / "WebKit";
  engine::use_storage(std::move(storage));
  automation::prepare(app->config().product_name, app->config().version_text,
                      app->context().arguments);
  app->application_ = base::adopt(gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  g_set_application_name(app->config().product_name.c_str());
  // The icon carries the identifier's name, as the desktop entry and the notifications name it.
  use_app_icon(id);
  g_signal_connect_swapped(app->application(), "activate",
                           G_CALLBACK(+[](GtkApp* self) { self->on_activate(); }), app.get());
  app->install_launch_action();
  // The first use of WebKit's context, which makes it.
  engine::web_context();
  register_asset_scheme(app->context());
  withdraw_gl_switches();
  GdkDisplay* display = gdk_display_get_default();
  // A display closed in an orderly way (a backend that reports it) is a quit from the desktop.
  g_signal_connect_swapped(display, "closed", G_CALLBACK(+[](GtkApp* self) { self->exit(0); }),
                           app.get());
  // The loop cannot run again without its display, so the exit path runs at once.
  on_display_loss(display, [] { return display_owner ? display_owner->display_lost() : 0; });
  display_owner = app.get();
  return std::unique_ptr<App>(std::move(app));
}

GtkApp::~GtkApp() {
  if (display_owner == this) display_owner = nullptr;
  if (GdkDisplay* display = gdk_display_get_default()) {
    g_signal_handlers_disconnect_by_data(display, this);
  }
  for (const auto& w : windows()) static_cast<GtkWebviewWindow&>(*w).destroy_widget();
  // A warm-up no window took (the start failed) goes with the application.
  (void)engine::take_warm_view();
}

void GtkApp::on_activate() {
  // Later activations come from a second launch, which GApplication forwards here and ends.
  if (activated_) {
    reopen();
    return;
  }
  activated_ = true;
  // The application lives without any window while a startup failure is reported.
  g_application_hold(G_APPLICATION(application()));
  start();
}

void GtkApp::install_launch_action() {
  auto action = base::adopt(g_simple_action_new(kLaunchAction, G_VARIANT_TYPE(kLaunchActionType)));
  g_signal_connect_swapped(
      action.get(), "activate",
      G_CALLBACK(+[](GtkApp* self, GVariant* parameter) { self->on_launch(parameter); }), this);
  g_action_map_add_action(G_ACTION_MAP(application()), G_ACTION(action.get()));
}

void GtkApp::on_launch(GVariant* parameter) {
  if (!parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE(kLaunchActionType))) return;
  gchar** raw = nullptr;
  gchar* cwd = nullptr;
  g_variant_get(parameter, "(^aay^ay)", &raw, &cwd);
  std::vector<std::string> arguments;
  for (gchar** each = raw; each && *each; ++each) arguments.emplace_back(*each);
  std::string working_dir = cwd ? cwd : "";
  g_strfreev(raw);
  g_free(cwd);
  if (!activated_) on_activate();
  reopen(std::move(arguments), std::move(working_dir));
}

namespace {

bool is_timeout(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
}

// org.freedesktop.Application's object path for an application id ("app.vemo.agent" ->
// "/app/vemo/agent"), as GApplication exports it.
std::string object_path(std::string_view id) {
  std::string path = "/";
  for (char c : id) path += c == '.' ? '/' : (c == '-' ? '_' : c);
  return path;
}

// How long a launch waits for the running instance to take its reopen. The instance answers once
// its loop takes the call, which can be late while it waits for its server; the bus keeps the
// message meanwhile, so giving up the wait loses nothing.
constexpr int kActivationWaitMs = 20000;

// The reopen a launch hands the running instance: Activate, or with arguments, the launch action.
GDBusMessage* activation_message(const std::string& id, const std::vector<std::string>& arguments) {
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
  // Lets the window manager raise the window for the launch the user just made.
  if (const char* startup_id = g_getenv("DESKTOP_STARTUP_ID")) {
    g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id",
                          g_variant_new_string(startup_id));
  }
  const bool with_arguments = arguments.size() > 1;
  GDBusMessage* message = g_dbus_message_new_method_call(
      id.c_str(), object_path(id).c_str(), "org.freedesktop.Application",
      with_arguments ? "ActivateAction" : "Activate");
  if (!with_arguments) {
    g_dbus_message_set_body(message, g_variant_new("(a{sv})", &platform_data));
    return message;
  }
  std::vector<const char*> own;
  for (size_t i = 1; i < arguments.size(); ++i) own.push_back(arguments[i].c_str());
  const base::GCharPtr cwd(g_get_current_dir());
  GVariant* launch =
      g_variant_new("(@aay@ay)", g_variant_new_bytestring_array(own.data(), own.size()),
                    g_variant_new_bytestring(cwd.get()));
  GVariantBuilder parameter;
  g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&parameter, "v", launch);
  g_dbus_message_set_body(message,
                          g_variant_new("(sava{sv})", kLaunchAction, &parameter, &platform_data));
  return message;
}

bool name_has_owner(GDBusConnection* bus, const std::string& id) {
  base::GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

// Hands a reopen to the running instance; false when there is no instance to take it after all:
// it went away without answering (it was quitting, and gave up its name a moment after this
// launch looked), so this launch must become the instance itself.
bool activate_running_instance(GDBusConnection* bus, const std::string& id,
                               const std::vector<std::string>& arguments) {
  base::GObjectPtr<GDBusMessage> message(activation_message(id, arguments));
  GError* raw_error = nullptr;
  base::GObjectPtr<GDBusMessage> reply(g_dbus_connection_send_message_with_reply_sync(
      bus, message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, kActivationWaitMs, nullptr, nullptr,
      &raw_error));
  const base::GErrorPtr error(raw_error);
  if (reply && g_dbus_message_get_message_type(reply.get()) != G_DBUS_MESSAGE_TYPE_ERROR) {
    return true;
  }
  // No answer in time, or an error from a living instance: it has the message.
  return name_has_owner(bus, id);
}

}  // namespace

GtkApp::Uniqueness GtkApp::become_unique() {
  const std::string& id = config().identifier;
  base::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  // Without a session bus there is no one to be unique against.
  if (!bus) return Uniqueness::Alone;
  // A few rounds: each one lost means an instance ended between the look and the hand-over.
  for (int round = 0; round < 3; ++round) {
    // A running instance gets the reopen at once. Registering would ask it for its actions
    // first and wait 25 s for an answer while its loop is blocked in setup.
    if (name_has_owner(bus.get(), id)) {
      if (activate_running_instance(bus.get(), id, context().arguments)) {
        return Uniqueness::Secondary;
      }
      continue;
    }
    GError* raw_error = nullptr;
    if (g_application_register(G_APPLICATION(application()), nullptr, &raw_error)) {
      return Uniqueness::Primary;
    }
    const base::GErrorPtr error(raw_error);
    // Another launch took the name in between and is busy: it is running, so this one ends.
    if (is_timeout(error.get())) {
      if (activate_running_instance(bus.get(), id, context().arguments)) {
        return Uniqueness::Secondary;
      }
      continue;
    }
    // The bus is there but the name could not be had (a policy, or the owner vanished meanwhile).
    g_printerr("%s: running without a single-instance check: %s\n", id.c_str(),
               error ? error->message : "unknown error");
    return Uniqueness::Alone;
  }
  g_printerr("%s: running without a single-instance check: the running instance kept going away\n",
             id.c_str());
  return Uniqueness::Alone;
}

void GtkApp::run_loop() {
  switch (become_unique()) {
    case Uniqueness::Secondary:
      return;
    case Uniqueness::Alone:
      application_ =
          base::adopt(gtk_application_new(config().identifier.c_str(), G_APPLICATION_NON_UNIQUE));
      g_signal_connect_swapped(application(), "activate",
                               G_CALLBACK(+[](GtkApp* self) { self->on_activate(); }), this);
      break;
    case Uniqueness::Primary:
      break;
  }
  // The program's own arguments are not GApplication options; only the name is passed on.
  std::string name = config().program_name;
  char* argv[] = {name.data(), nullptr};
  g_application_run(G_APPLICATION(application()), 1, argv);
}

void GtkApp::quit_loop() {
  g_application_quit(G_APPLICATION(application()));
}

void GtkApp::warm_up_webviews() {
  engine::warm_up();
}

void GtkApp::forget_web_caches() const {
  main_queue::post([] { engine::forget_caches(); });
}

void GtkApp::exit_started() {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application()));
  if (!bus || !g_application_get_is_registered(G_APPLICATION(application()))) return;
  // Not waited for: the bus handles the release before anything this connection sends later,
  // and a launch that asks meanwhile is handled by its retry (become_unique).
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "ReleaseName",
                         g_variant_new("(s)", config().identifier.c_str()), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  g_dbus_connection_flush(bus, nullptr, nullptr, nullptr);
}

Result<std::shared_ptr<Window>> GtkApp::create_window(WindowOptions options) {
  if (window(options.label)) {
    return fail("a window with the label `" + options.label + "` already exists");
  }
  add_page_scripts(options);
  auto created = VEMO_TRY(GtkWebviewWindow::create(*this, std::move(options)));
  add_window(created);
  window_created(*created);
  return std::shared_ptr<Window>(created);
}

std::vector<Monitor> GtkApp::monitors() const {
  return screen_monitors();
}

std::optional<Monitor> GtkApp::primary_monitor() const {
  return screen_primary_monitor();
}

Result<PhysicalPosition> GtkApp::cursor_position() const {
  return screen_cursor_position();
}

void GtkApp::show_message_dialog(MessageDialog dialog, std::function<void()> on_dismissed) {
  const GtkMessageType type = dialog.kind == DialogKind::Error     ? GTK_MESSAGE_ERROR
                              : dialog.kind == DialogKind::Warning ? GTK_MESSAGE_WARNING
                                                                   : GTK_MESSAGE_INFO;
  GtkWidget* widget = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                             dialog.message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
  gtk_application_add_window(application(), GTK_WINDOW(widget));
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

void GtkApp::choose_files(FileChooserRequest request,
                          std::function<void(Result<ChosenFiles>)> on_done) {
  show_file_chooser(*this, request, std::move(on_done));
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
