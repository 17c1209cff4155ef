#include "host/gtk/gtk_window.h"

#include <algorithm>
#include <cmath>

#include "host/gtk/automation.h"
#include "host/gtk/gtk_app.h"
#include "host/gtk/gtk_screen.h"
#include "host/gtk/gtk_workarounds.h"
#include "host/gtk/input_seat.h"
#include "host/gtk/web_engine.h"

#include "base/glib_ptr.h"
#include "base/json_member.h"
#include "host/bridge_script.h"

namespace vemo::host::gtk {
namespace {

// Returns the script, kept to withdraw it later or dropped. `world` nothing: the page's own world.
UserScriptPtr add_top_frame_script(WebKitUserContentManager* content, const std::string& source,
                                   const char* world = nullptr) {
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script =
      world
          ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, nullptr, nullptr)
          : webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  return UserScriptPtr(script);
}

struct ReplyDeleter {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};
constexpr std::string_view kDestroyed = "the window no longer exists";
// Reading a message takes about 10 ms a MiB (the largest, more than a second): past this size it
// is a worker's job, so that the main loop never waits on it. Below it a worker's round trip
// would cost more than the reading.
constexpr size_t kReadOnWorkerBytes = size_t{256} * 1024;
}  // namespace

GtkWebviewWindow::GtkWebviewWindow(GtkApp& app, WindowOptions options)
    : app_(app),
      options_(std::move(options)),
      guard_(options_.url, options_.on_navigation, options_.on_new_window) {}

Result<std::shared_ptr<GtkWebviewWindow>> GtkWebviewWindow::create(GtkApp& app,
                                                                   WindowOptions options) {
  std::shared_ptr<GtkWebviewWindow> window(new GtkWebviewWindow(app, std::move(options)));
  window->build();
  return window;
}

GtkWebviewWindow::~GtkWebviewWindow() {
  destroy_widget();
}

App& GtkWebviewWindow::app() {
  return app_;
}

void GtkWebviewWindow::build() {
  auto owned_content = base::adopt(webkit_user_content_manager_new());
  WebKitUserContentManager* content = owned_content.get();
  // Before anything else, in every frame: no document ever widens its origin.
  webkit_user_content_manager_add_script(
      content,
      UserScriptPtr(webkit_user_script_new(
                        bridge::domain_lock_script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr))
          .get());
  // The bridge comes next, so the window's own scripts can already use it. Its handler exists
  // only in the bridge's world, where only the bridge script runs, and only in the top frame:
  // no script of any page, in any frame, can post to it.
  const std::string world(bridge::kWorld);
  add_top_frame_script(content, bridge::world_script(), world.c_str());
  add_top_frame_script(content, bridge::page_script());
  for (const auto& source : options_.init_scripts) {
    scripts_.emplace_back(source, add_top_frame_script(content, source));
  }
  const std::string handler(bridge::kMessageHandler);
  g_signal_connect_swapped(
      content, ("script-message-with-reply-received::" + handler).c_str(),
      G_CALLBACK(+[](GtkWebviewWindow* self, JSCValue* value, WebKitScriptMessageReply* reply) {
        return self->on_script_message(value, reply);
      }),
      this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                         world.c_str());
  // Only a webview made for automation can be handed to a driver's session.
  const bool automation_target =
      automation::active() && options_.label == app_.config().automation_window_label;
  // The page is made with its settings: its compositing mode is fixed before it first paints.
  auto settings = engine::page_settings();
  // The first page takes over the web process the warm-up started; the warm-up's own empty page
  // goes once this one exists. A driver's page keeps to a process of its own making. A related
  // view brings its context along (WebKit takes no context beside it).
  const auto warm = engine::take_warm_view();
  WebKitWebView* related = automation_target ? nullptr : warm.get();
  webview_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, related ? "related-view" : "web-context",
      related ? static_cast<gpointer>(related) : static_cast<gpointer>(engine::web_context()),
      "settings", settings.get(), "user-content-manager", content, "is-controlled-by-automation",
      static_cast<gboolean>(automation_target), nullptr));
  if (automation_target) automation::set_target(webview_);
  content_ = content;

  window_ = GTK_WINDOW(gtk_application_window_new(app_.application()));
  gtk_window_set_title(window_, options_.title.c_str());
  gtk_window_set_default_size(window_, options_.width, options_.height);
  gtk_window_set_resizable(window_, options_.resizable);
  if (options_.min_width || options_.min_height) {
    gtk_widget_set_size_request(GTK_WIDGET(webview_), options_.min_width.value_or(-1),
                                options_.min_height.value_or(-1));
  }
  if (options_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    // Only a compositing screen can show what lies behind a window.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(window_), visual);
      gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    }
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(webview_, &clear);
    workaround::paint_menubar_opaque(window_);
  }
  workaround::give_keys_to_focus_first(window_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
  gtk_widget_show(GTK_WIDGET(webview_));
  if (options_.theme)
    (void)set_theme(options_.theme);  // a theme GTK cannot take leaves the default

  g_signal_connect_swapped(window_, "delete-event",
                           G_CALLBACK(+[](GtkWebviewWindow* self) { return self->on_delete(); }),
                           this);
  g_signal_connect_swapped(window_, "destroy",
                           G_CALLBACK(+[](GtkWebviewWindow* self) { self->on_destroy(); }), this);
  g_signal_connect_swapped(window_, "configure-event", G_CALLBACK(+[](GtkWebviewWindow* self) {
                             self->on_configure();
                             return FALSE;
                           }),
                           this);
  g_signal_connect_swapped(webview_, "decide-policy",
                           G_CALLBACK(+[](GtkWebviewWindow* self, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type) {
                             return self->on_decide_policy(decision, type);
                           }),
                           this);
  g_signal_connect_swapped(webview_, "load-changed",
                           G_CALLBACK(+[](GtkWebviewWindow* self, WebKitLoadEvent event) {
                             self->on_load_changed(event);
                           }),
                           this);
  g_signal_connect_swapped(webview_, "load-failed",
                           G_CALLBACK(+[](GtkWebviewWindow* self, WebKitLoadEvent, const char* uri,
                                          GError* error) -> gboolean {
                             self->refused_ = self->guard_.load_failed(uri, error);
                             return self->refused_;
                           }),
                           this);
  g_signal_connect(webview_, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog) {
                     return PageGuard::answer_dialog(dialog);
                   }),
                   nullptr);
  // A press that reaches the page is a user gesture; WebKit sees it after these handlers.
  for (const char* press : {"button-press-event", "key-press-event", "touch-event"}) {
    g_signal_connect_swapped(webview_, press, G_CALLBACK(+[](GtkWebviewWindow* self) {
                               self->guard_.user_input();
                               return FALSE;
                             }),
                             this);
  }
  g_signal_connect_swapped(webview_, "notify::title",
                           G_CALLBACK(+[](GtkWebviewWindow* self) { self->on_title_changed(); }),
                           this);
  // No page ever gets a second webview: a script's window.open reaches the new-window policy
  // here (a link's target=_blank reaches it at the policy decision), and nothing is created. Pages
  // may ask without a click, as they may navigate without one; WebKit's popup blocker would
  // otherwise drop the request before anyone hears of it.
  g_object_set(webkit_web_view_get_settings(webview_), "javascript-can-open-windows-automatically",
               TRUE, nullptr);
  g_signal_connect_swapped(webview_, "create",
                           G_CALLBACK(+[](GtkWebviewWindow* self, WebKitNavigationAction* action) {
                             self->on_create(action);
                             return static_cast<GtkWidget*>(nullptr);
                           }),
                           this);

  if (options_.visible) gtk_widget_show(GTK_WIDGET(window_));
  if (!options_.on_navigation) return webkit_web_view_load_uri(webview_, options_.url.c_str());
  auto store = app_.paths().app_cache_dir();
  if (!store) return load_first_document(fail(store.error()));
  compile_main_frame_rules(*store / "WebKitContentRules", "main-frame-" + options_.label,
                           options_.url, [weak = weak_from_this()](Result<ContentFilterPtr> rules) {
                             if (auto self = weak.lock())
                               self->load_first_document(std::move(rules));
                           });
}

void GtkWebviewWindow::load_first_document(Result<ContentFilterPtr> rules) {
  if (!webview_) return;
  if (rules) {
    webkit_user_content_manager_add_filter(content_, rules->get());
    guard_.rules_installed();
  } else {
    g_warning("%s; only the page's own origin loads in the window", rules.error().c_str());
  }
  webkit_web_view_load_uri(webview_, options_.url.c_str());
}

void GtkWebviewWindow::destroy_widget() {
  if (!window_) return;
  GtkWindow* window = window_;
  g_signal_handlers_disconnect_by_data(window, this);
  if (webview_) {
    automation::withdraw_target(webview_);
    g_signal_handlers_disconnect_by_data(webview_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(webview_), this);
  }
  window_ = nullptr;
  webview_ = nullptr;
  content_ = nullptr;
  gtk_widget_destroy(GTK_WIDGET(window));
}

Status GtkWebviewWindow::alive() const {
  if (!window_) return fail(std::string(kDestroyed));
  return {};
}

Status GtkWebviewWindow::show() {
  if (auto s = alive(); !s) return s;
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

Status GtkWebviewWindow::hide() {
  if (auto s = alive(); !s) return s;
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

Result<bool> GtkWebviewWindow::is_visible() const {
  if (auto s = alive(); !s) return fail(s.error());
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return false;
  // A minimized window is mapped but not on screen: it counts as hidden, as it does for AppKit.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  return !(native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED));
}

Status GtkWebviewWindow::unminimize() {
  if (auto s = alive(); !s) return s;
  gtk_window_deiconify(window_);
  return {};
}

Status GtkWebviewWindow::set_focus() {
  if (auto s = alive(); !s) return s;
  gtk_window_present(window_);
  return {};
}

Status GtkWebviewWindow::set_title(std::string_view title) {
  if (auto s = alive(); !s) return s;
  gtk_window_set_title(window_, std::string(title).c_str());
  return {};
}

Status GtkWebviewWindow::set_theme(std::optional<Theme> theme) {
  if (auto s = alive(); !s) return s;
  // GTK 3 has one dark-theme switch per screen; with a single window that is the window's theme.
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window_));
  if (theme) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", *theme == Theme::Dark, nullptr);
  } else {
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  }
  return {};
}

Status GtkWebviewWindow::set_alpha(double alpha) {
  if (auto s = alive(); !s) return s;
  gtk_widget_set_opacity(GTK_WIDGET(window_), alpha);
  return {};
}

Status GtkWebviewWindow::close() {
  if (auto s = alive(); !s) return s;
  if (!on_delete()) gtk_widget_destroy(GTK_WIDGET(window_));
  return {};
}

Status GtkWebviewWindow::eval(std::string_view script) {
  if (auto s = alive(); !s) return s;
  webkit_web_view_evaluate_javascript(webview_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Status GtkWebviewWindow::eval_bridge(std::string_view script) {
  if (auto s = alive(); !s) return s;
  const std::string world(bridge::kWorld);
  webkit_web_view_evaluate_javascript(webview_, script.data(), static_cast<gssize>(script.size()),
                                      world.c_str(), nullptr, nullptr, nullptr, nullptr);
  return {};
}

std::string GtkWebviewWindow::url() const {
  if (!webview_) return {};
  const char* uri = webkit_web_view_get_uri(webview_);
  return uri ? uri : "";
}

Status GtkWebviewWindow::apply_vibrancy(Vibrancy) {
  if (auto s = alive(); !s) return s;
  return fail("window vibrancy is not supported on this platform");
}

Status GtkWebviewWindow::remove_init_script(std::string_view source) {
  if (auto s = alive(); !s) return s;
  auto it = std::find_if(scripts_.begin(), scripts_.end(),
                         [&](const auto& entry) { return entry.first == source; });
  if (it == scripts_.end()) return fail("no such init script");
  webkit_user_content_manager_remove_script(content_, it->second.get());
  scripts_.erase(it);
  return {};
}

namespace {

// The window's GDK window while it is on screen; geometry of an unmapped window comes from GTK's
// own record of what it asked for.
GdkWindow* mapped_gdk_window(GtkWindow* window) {
  if (!gtk_widget_get_mapped(GTK_WIDGET(window))) return nullptr;
  return gtk_widget_get_window(GTK_WIDGET(window));
}

int to_logical(int physical, int scale) {
  return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

}  // namespace

Result<PhysicalPosition> GtkWebviewWindow::outer_position() const {
  if (auto s = alive(); !s) return fail(s.error());
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  if (GdkWindow* gdk = mapped_gdk_window(window_)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    return PhysicalPosition{frame.x * scale, frame.y * scale};
  }
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return PhysicalPosition{x * scale, y * scale};
}

Result<PhysicalPosition> GtkWebviewWindow::inner_position() const {
  if (auto s = alive(); !s) return fail(s.error());
  GdkWindow* gdk = mapped_gdk_window(window_);
  if (!gdk) return outer_position();
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  return PhysicalPosition{x * scale, y * scale};
}

Result<PhysicalSize> GtkWebviewWindow::outer_size() const {
  if (auto s = alive(); !s) return fail(s.error());
  GdkWindow* gdk = mapped_gdk_window(window_);
  if (!gdk) return inner_size();
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return PhysicalSize{frame.width * scale, frame.height * scale};
}

Result<PhysicalSize> GtkWebviewWindow::inner_size() const {
  if (auto s = alive(); !s) return fail(s.error());
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  return PhysicalSize{width * scale, height * scale};
}

Result<double> GtkWebviewWindow::scale_factor() const {
  if (auto s = alive(); !s) return fail(s.error());
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

Status GtkWebviewWindow::set_position(PhysicalPosition position) {
  if (auto s = alive(); !s) return s;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // GTK places the window manager's frame at the point (north-west gravity).
  gtk_window_move(window_, to_logical(position.x, scale), to_logical(position.y, scale));
  return {};
}

Status GtkWebviewWindow::set_size(PhysicalSize size) {
  if (auto s = alive(); !s) return s;
  if (size.width <= 0 || size.height <= 0) return fail("a window size must be positive");
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  gtk_window_resize(window_, std::max(1, to_logical(size.width, scale)),
                    std::max(1, to_logical(size.height, scale)));
  return {};
}

Status GtkWebviewWindow::maximize() {
  if (auto s = alive(); !s) return s;
  gtk_window_maximize(window_);
  return {};
}

Status GtkWebviewWindow::unmaximize() {
  if (auto s = alive(); !s) return s;
  gtk_window_unmaximize(window_);
  return {};
}

Result<bool> GtkWebviewWindow::is_maximized() const {
  if (auto s = alive(); !s) return fail(s.error());
  return gtk_window_is_maximized(window_) != FALSE;
}

Status GtkWebviewWindow::minimize() {
  if (auto s = alive(); !s) return s;
  gtk_window_iconify(window_);
  return {};
}

Result<bool> GtkWebviewWindow::is_minimized() const {
  if (auto s = alive(); !s) return fail(s.error());
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

Result<std::optional<Monitor>> GtkWebviewWindow::current_monitor() const {
  if (auto s = alive(); !s) return fail(s.error());
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return std::optional<Monitor>{};
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) return std::optional<Monitor>{};
  return std::optional<Monitor>(to_monitor(monitor));
}

Result<WindowTraits> GtkWebviewWindow::traits() const {
  if (auto s = alive(); !s) return fail(s.error());
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  const bool resizable = gtk_window_get_resizable(window_);
  return WindowTraits{
      .focused = gtk_window_is_active(window_) != FALSE,
      .decorated = gtk_window_get_decorated(window_) != FALSE,
      .resizable = resizable,
      .closable = gtk_window_get_deletable(window_) != FALSE,
      // GTK asks the window manager for maximizing through the window's size hints alone, and
      // never takes minimizing away.
      .maximizable = resizable,
      .minimizable = true,
      .always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0,
      .fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0,
      .enabled = gtk_widget_is_sensitive(GTK_WIDGET(window_)) != FALSE,
  };
}

Result<std::string> GtkWebviewWindow::current_title() const {
  if (auto s = alive(); !s) return fail(s.error());
  const char* title = gtk_window_get_title(window_);
  return std::string(title ? title : "");
}

Result<Theme> GtkWebviewWindow::current_theme() const {
  if (auto s = alive(); !s) return fail(s.error());
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window_));
  gboolean prefer_dark = FALSE;
  char* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  base::GCharPtr name(theme_name);
  // A desktop in dark mode names a dark variant of its theme ("Adwaita-dark", "Yaru:dark").
  const std::string_view theme = name ? name.get() : "";
  const bool dark = prefer_dark || theme.ends_with("-dark") || theme.ends_with(":dark");
  return dark ? Theme::Dark : Theme::Light;
}

Status GtkWebviewWindow::start_dragging() {
  if (auto s = alive(); !s) return s;
  GdkWindow* gdk = mapped_gdk_window(window_);
  if (!gdk) return fail("the window is not on screen");
  GdkDevice* pointer = VEMO_TRY(seat_pointer(gdk_window_get_display(gdk)));
  GdkModifierType buttons{};
  gdk_device_get_state(pointer, gdk, nullptr, &buttons);
  // Without a held button the window manager would keep moving the window with the pointer
  // until the next click anywhere.
  if (!(buttons & GDK_BUTTON1_MASK)) {
    return fail("dragging needs the primary mouse button held down");
  }
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, 1, x, y, gtk_get_current_event_time());
  return {};
}

Result<PhysicalPosition> GtkWebviewWindow::webview_position() const {
  if (auto s = alive(); !s) return fail(s.error());
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int x = 0, y = 0;
  // Below a menu bar, when the window has one.
  gtk_widget_translate_coordinates(GTK_WIDGET(webview_), GTK_WIDGET(window_), 0, 0, &x, &y);
  return PhysicalPosition{x * scale, y * scale};
}

Result<PhysicalSize> GtkWebviewWindow::webview_size() const {
  if (auto s = alive(); !s) return fail(s.error());
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return PhysicalSize{gtk_widget_get_allocated_width(GTK_WIDGET(webview_)) * scale,
                      gtk_widget_get_allocated_height(GTK_WIDGET(webview_)) * scale};
}

Status GtkWebviewWindow::toggle_devtools() {
  if (auto s = alive(); !s) return s;
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(webview_), TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(webview_);
  // The inspector has a webview of its own only while it is open.
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return {};
}

void GtkWebviewWindow::on_configure() {
  // A configure event reports the client window; the frame's place is asked for, so that a move
  // is reported in the same terms as outer_position().
  auto keep_alive = shared_from_this();
  auto position = outer_position();
  auto size = inner_size();
  if (!position || !size) return;
  const bool moved = reported_position_ != *position;
  const bool resized = reported_size_ != *size;
  reported_position_ = *position;
  reported_size_ = *size;
  if (moved) {
    app_.window_event({}, *this, WindowEvent::moved(*position));
  }
  if (resized && window_) {
    app_.window_event({}, *this, WindowEvent::resized(*size));
  }
}

gboolean GtkWebviewWindow::on_delete() {
  // TRUE keeps the window.
  return app_.window_event({}, *this, WindowEvent::Kind::CloseRequested) ? FALSE : TRUE;
}

void GtkWebviewWindow::on_destroy() {
  auto keep_alive = shared_from_this();
  if (webview_) {
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(webview_), this);
  }
  window_ = nullptr;
  webview_ = nullptr;
  content_ = nullptr;
  app_.window_event({}, *this, WindowEvent::Kind::Destroyed);
  app_.window_destroyed({}, options_.label);
}

gboolean GtkWebviewWindow::on_decide_policy(WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return guard_.navigation(webview_, decision,
                               webkit_navigation_policy_decision_get_navigation_action(
                                   WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      on_create(webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void GtkWebviewWindow::on_create(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  guard_.new_window(uri ? uri : "", webkit_navigation_action_is_user_gesture(action));
}

void GtkWebviewWindow::on_load_changed(WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_COMMITTED) app_.document_changed({}, webview_label());
  if (!options_.on_page_load) return;
  // A navigation the guard refuses starts a load that fails before its request: no document
  // loaded, so the page hears of neither its start nor its end. A start that may be such a one
  // waits for the commit.
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      if (guard_.main_frame_may_be_refused()) {
        start_held_ = true;
        return;
      }
      options_.on_page_load(PageLoadEvent::Started, url());
      return;
    case WEBKIT_LOAD_COMMITTED:
      if (std::exchange(start_held_, false)) options_.on_page_load(PageLoadEvent::Started, url());
      return;
    case WEBKIT_LOAD_FINISHED:
      if (std::exchange(refused_, false) && std::exchange(start_held_, false)) return;
      if (std::exchange(start_held_, false)) options_.on_page_load(PageLoadEvent::Started, url());
      options_.on_page_load(PageLoadEvent::Finished, url());
      return;
    default:
      return;
  }
}

void GtkWebviewWindow::on_title_changed() {
  if (!options_.on_document_title || !webview_) return;
  const char* title = webkit_web_view_get_title(webview_);
  options_.on_document_title(title ? title : "");
}

}  // namespace vemo::host::gtk

namespace vemo::host::gtk {

struct GtkWebviewWindow::ArrivingCall {
  std::shared_ptr<WebKitScriptMessageReply> reply;
  std::shared_ptr<JSCContext> context;
  std::optional<Result<bridge::Message>> message;  // empty while it is being read
};

gboolean GtkWebviewWindow::on_script_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto call = std::make_shared<ArrivingCall>();
  // The reply may come later and from another thread; the responder brings it back here.
  call->reply = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                          ReplyDeleter{});
  call->context = std::shared_ptr<JSCContext>(
      JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), base::GObjectUnref{});
  if (!jsc_value_is_string(value)) {
    call->message = fail("not a string");
    arriving_.push_back(call);
    dispatch_read_calls();
    return TRUE;
  }
  base::GCharPtr owned(jsc_value_to_string(value));
  const std::string_view text(owned.get());
  const bool part = text.starts_with(bridge::kPartPrefix);
  if (part || text.starts_with(bridge::kLastPartPrefix)) {
    // The bridge checked the size before sending; a host never holds more than that either.
    if (parts_size_ + text.size() > bridge::kMaxMessageBytes + 2 * bridge::kPartUnits) {
      parts_overflow_ = true;
      parts_.clear();
      parts_size_ = 0;
    } else if (!parts_overflow_) {
      parts_.emplace_back(text.substr(1));
      parts_size_ += text.size() - 1;
    }
    if (part) {
      base::GObjectPtr<JSCValue> taken(jsc_value_new_null(call->context.get()));
      webkit_script_message_reply_return_value(call->reply.get(), taken.get());
      return TRUE;
    }
    arriving_.push_back(call);
    if (std::exchange(parts_overflow_, false)) {
      call->message = fail(std::string(bridge::kTooLargeReason));
    } else {
      read_on_worker(std::move(call), std::exchange(parts_, {}), std::exchange(parts_size_, 0));
    }
  } else {
    parts_.clear();  // a large message whose sending was given up
    parts_size_ = 0;
    parts_overflow_ = false;
    arriving_.push_back(call);
    if (text.size() > kReadOnWorkerBytes) {
      std::vector<std::string> whole;
      whole.emplace_back(text);
      read_on_worker(std::move(call), std::move(whole), text.size());
    } else {
      call->message = bridge::read_message(text);
    }
  }
  dispatch_read_calls();
  return TRUE;
}

void GtkWebviewWindow::read_on_worker(std::shared_ptr<ArrivingCall> call,
                                      std::vector<std::string> parts, size_t size) {
  // The calls after it wait, so that none overtakes another. The call holds WebKit objects: it
  // goes back to the main thread whole, window or not.
  App& app = app_;
  app.spawn_blocking([&app, weak = weak_from_this(), call = std::move(call),
                      parts = std::move(parts), size]() mutable {
    std::string joined;
    if (parts.size() != 1) {
      joined.reserve(size);
      for (auto& part : parts) joined += std::exchange(part, {});
    }
    auto message = bridge::read_message(parts.size() == 1 ? parts.front() : joined);
    app.run_on_main_thread([weak, call = std::move(call), message = std::move(message)]() mutable {
      call->message = std::move(message);
      if (auto self = weak.lock()) self->dispatch_read_calls();
    });
  });
}

void GtkWebviewWindow::dispatch_read_calls() {
  // A call may close this window; the rest still get their answers.
  auto keep_alive = shared_from_this();
  while (!arriving_.empty() && arriving_.front()->message) {
    const std::shared_ptr<ArrivingCall> call = std::move(arriving_.front());
    arriving_.pop_front();
    Result<bridge::Message>& message = *call->message;
    if (!message) {
      // The bridge script builds the message from what the page passed: arguments nested beyond
      // the reader's bound, for one, end here. Nothing of the call runs.
      const std::string refusal = "IPC message refused: " + message.error();
      webkit_script_message_reply_return_error_message(call->reply.get(), refusal.c_str());
      continue;
    }
    if (message->command == bridge::kTopDocumentGoesCommand) {
      const auto* url = base::member(message->args, "url");
      const auto* window = base::member(message->args, "window");
      if (url && url->is_string() && window && window->is_boolean()) {
        guard_.top_document_goes(url->get<std::string>(), window->get<bool>());
      }
      base::GObjectPtr<JSCValue> done(jsc_value_new_null(call->context.get()));
      webkit_script_message_reply_return_value(call->reply.get(), done.get());
      continue;
    }
    // The address of the document that sent the call: while a navigation is under way the
    // webview's own address may already name the next document.
    Invocation invocation{std::move(message->command), std::move(message->args), label(),
                          webview_label(), std::move(message->url)};
    std::string command = invocation.command;
    app_.invoke(invocation,
                Responder(app_, std::move(command),
                          [held = call->reply, context = call->context](const Reply& answer) {
                            const std::string text = bridge::reply_text(answer);
                            base::GObjectPtr<JSCValue> js(
                                jsc_value_new_string(context.get(), text.c_str()));
                            webkit_script_message_reply_return_value(held.get(), js.get());
                          }));
  }
}

}  // namespace vemo::host::gtk
