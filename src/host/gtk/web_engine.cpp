#include "host/gtk/web_engine.h"

#include "host/gtk/render_mode.h"

namespace vemo::host::gtk::engine {
namespace {

// WebKit's default limit is the machine's memory up to 3 GiB, so a web process would grow to
// about 1 GiB before it gave anything back. The application's page sits near 110 MiB (PSS) at
// rest; from a third of this limit on WebKit drops its caches, from half of it also what it
// would rather keep. Nothing is ever killed for its size: losing the page costs more.
constexpr guint kMemoryLimitMiB = 1024;

// Main thread only. Never destroyed at exit, when WebKit may be gone already: the application
// drops a view nobody took when it goes.
base::GObjectPtr<WebKitWebView>& warm_view() {
  static auto* view = new base::GObjectPtr<WebKitWebView>;
  return *view;
}

Storage& storage() {
  static Storage folders;
  return folders;
}

const char* or_null(const std::optional<std::filesystem::path>& path) {
  return path ? path->c_str() : nullptr;
}

}  // namespace

void use_storage(Storage folders) {
  storage() = std::move(folders);
}

WebKitWebContext* web_context() {
  static WebKitWebContext* const context = [] {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kMemoryLimitMiB);
    // The network process takes its settings from the first data manager made, which is the
    // one below.
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    // A null folder leaves that one at WebKit's default.
    auto manager = base::adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", or_null(storage().data),
        "base-cache-directory", or_null(storage().cache), nullptr)));
    auto* made = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                 manager.get(), "memory-pressure-settings",
                                                 pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    // One page from a server on this machine: there is nothing to go back to, and every
    // resource is a loopback request away, so neither the memory cache nor the disk cache earns
    // its keep.
    webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return made;
  }();
  return context;
}

void forget_caches() {
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(web_context());
  webkit_website_data_manager_clear(
      manager,
      static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE |
                                          WEBKIT_WEBSITE_DATA_DISK_CACHE |
                                          WEBKIT_WEBSITE_DATA_DOM_CACHE),
      0, nullptr, nullptr, nullptr);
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
