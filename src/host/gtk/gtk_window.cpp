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

bool is_http(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://");
}

// A GTK window has no standard window buttons to move: the title and the alpha are real, the
// buttons are missing, so the chrome code leaves the frame to the window manager.
class GtkNativeWindow : public native::NativeWindow {
 public:
  explicit GtkNativeWindow(GtkWindow* window) : window_(window) {}
  void layout_if_needed() override {}
  native::View* standard_window_button(int) override { return nullptr; }
  native::Rect frame() const override {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window_, &x, &y);
    gtk_window_get_size(window_, &width, &height);
    return {static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
            static_cast<double>(height)};
  }
  void set_title(std::string_view title) override {
    gtk_window_set_title(window_, std::string(title).c_str());
  }
  void set_alpha_value(double alpha) override {
    gtk_widget_set_opacity(GTK_WIDGET(window_), alpha);
  }

 private:
  GtkWindow* window_;
};
}  // namespace

GtkWebviewWindow::GtkWebviewWindow(GtkApp& app, WindowOptions options)
    : app_(app), options_(std::move(options)) {}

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
  // The bridge comes first, so the window's own scripts can already use it. Its handler exists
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
  const bool automation_target = automation::active() && options_.label == automation::kTargetLabel;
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
  native_ = std::make_unique<GtkNativeWindow>(window_);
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

  webkit_web_view_load_uri(webview_, options_.url.c_str());
  if (options_.visible) gtk_widget_show(GTK_WIDGET(window_));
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
  native_.reset();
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

Result<native::NativeWindow*> GtkWebviewWindow::native_window() {
  if (auto s = alive(); !s) return fail(s.error());
  return native_.get();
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
  native_.reset();
  app_.window_event({}, *this, WindowEvent::Kind::Destroyed);
  app_.window_destroyed({}, options_.label);
}

gboolean GtkWebviewWindow::on_decide_policy(WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string uri =
          webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!options_.on_navigation) return FALSE;
      // A redirect's target is judged at its response (below): no frame element names it.
      if (is_http(uri) && webkit_navigation_action_is_redirect(action)) return FALSE;
      if (is_http(uri)) {
        // WebKit asks the same question for every frame without saying which; a frame's load is
        // let through and only the main frame's navigations meet the policy, before any request.
        g_object_ref(decision);
        workaround::ask_whether_frame_load(
            webview_, uri, [weak = weak_from_this(), decision, uri](bool frame_load) {
              base::GObjectPtr<WebKitPolicyDecision> held(decision);
              auto self = weak.lock();
              const bool allowed = self && self->webview_ &&
                                   (frame_load || !self->options_.on_navigation ||
                                    self->options_.on_navigation(uri));
              allowed ? webkit_policy_decision_use(held.get())
                      : webkit_policy_decision_ignore(held.get());
            });
        return TRUE;
      }
      if (!options_.on_navigation(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string uri =
          webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (options_.on_new_window) options_.on_new_window(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // The second line: a redirect, or a main-frame navigation to a URL a frame element also
      // names, is refused here, once its response shows it is the main frame's document.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const std::string uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (options_.on_navigation && !options_.on_navigation(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

void GtkWebviewWindow::on_create(WebKitNavigationAction* action) const {
  if (!options_.on_new_window) return;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  options_.on_new_window(uri ? uri : "");
}

void GtkWebviewWindow::on_load_changed(WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_COMMITTED) app_.document_changed({}, webview_label());
  if (!options_.on_page_load) return;
  if (event == WEBKIT_LOAD_STARTED) options_.on_page_load(PageLoadEvent::Started, url());
  if (event == WEBKIT_LOAD_FINISHED) options_.on_page_load(PageLoadEvent::Finished, url());
}

void GtkWebviewWindow::on_title_changed() {
  if (!options_.on_document_title || !webview_) return;
  const char* title = webkit_web_view_get_title(webview_);
  options_.on_document_title(title ? title : "");
}

}  // namespace vemo::host::gtk

namespace vemo::host::gtk {

gboolean GtkWebviewWindow::on_script_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  Result<bridge::Message> message = fail("not a string");
  if (jsc_value_is_string(value)) {
    base::GCharPtr text(jsc_value_to_string(value));
    message = bridge::read_message(text.get());
  }
  if (!message) {
    // The bridge script builds the message from what the page passed: arguments nested beyond
    // the reader's bound, for one, end here. Nothing of the call runs.
    const std::string refusal = "IPC message refused: " + message.error();
    webkit_script_message_reply_return_error_message(reply, refusal.c_str());
    return TRUE;
  }
  // The address of the document that sent the call: while a navigation is under way the webview's
  // own address may already name the next document.
  Invocation call{std::move(message->command), std::move(message->args), label(), webview_label(),
                  std::move(message->url)};
  // The reply may come later and from another thread; the responder brings it back here.
  auto held = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                        ReplyDeleter{});
  auto context = std::shared_ptr<JSCContext>(
      JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), base::GObjectUnref{});
  std::string command = call.command;
  app_.invoke(call, Responder(app_, std::move(command), [held, context](const Reply& answer) {
                const std::string text = bridge::reply_text(answer);
                base::GObjectPtr<JSCValue> js(jsc_value_new_string(context.get(), text.c_str()));
                webkit_script_message_reply_return_value(held.get(), js.get());
              }));
  return TRUE;
}

}  // namespace vemo::host::gtk
