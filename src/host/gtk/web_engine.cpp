#include "host/gtk/web_engine.h"

#include "host/gtk/render_mode.h"

namespace vemo::host::gtk::engine {
namespace {

// Main thread only. Never destroyed at exit, when WebKit may be gone already: the application
// drops a view nobody took when it goes.
base::GObjectPtr<WebKitWebView>& warm_view() {
  static auto* view = new base::GObjectPtr<WebKitWebView>;
  return *view;
}

}  // namespace

WebKitWebContext* web_context() {
  static WebKitWebContext* const context = [] {
    return WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, nullptr));
  }();
  return context;
}

base::GObjectPtr<WebKitSettings> page_settings() {
  auto settings = base::adopt(webkit_settings_new());
  apply_compositing(settings.get());
  return settings;
}

void warm_up() {
  if (warm_view()) return;
  auto settings = page_settings();
  auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(), "settings", settings.get(), nullptr)));
  warm_view() = base::adopt(view);
  // WebKit starts a page's web process with its first load.
  webkit_web_view_load_uri(view, "about:blank");
}

base::GObjectPtr<WebKitWebView> take_warm_view() {
  return std::move(warm_view());
}

}  // namespace vemo::host::gtk::engine
