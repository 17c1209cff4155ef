#pragma once
// The application's web engine: its one web context, the settings each page starts with, and a
// head start for WebKit's processes while the background server comes up.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

#include "base/glib_ptr.h"

namespace vemo::host::gtk::engine {

// Where WebKit keeps what pages store (local storage, IndexedDB, HSTS...) and what it caches (the
// disk cache, CacheStorage): folders of the application's own, named by its identifier like the
// rest of its files, so that the page's data does not depend on the executable's name and the
// cache clearing reaches WebKit's caches. Nothing: WebKit's defaults. Set before web_context().
struct Storage {
  std::optional<std::filesystem::path> data;
  std::optional<std::filesystem::path> cache;
};
void use_storage(Storage storage);

// The context every page of the application shares, made on first use. Its caches and memory
// limit suit what it shows: one page of a server on this machine, no browsing.
WebKitWebContext* web_context();

// Drops what WebKit holds of its caches in memory and on disk (the files may be gone already,
// emptied with the cache folder). Main thread.
void forget_caches();

// Fresh settings for one page, compositing chosen for this machine (render_mode.h).
base::GObjectPtr<WebKitSettings> page_settings();

// Starts the web and network processes now, through an empty page of a view of its own: they
// take a good part of a second to start, which they can spend while the server starts.
void warm_up();

// The view warm_up() made, once; the next page is created related to it and so gets its web
// process. Nothing once taken, or without a warm-up.
base::GObjectPtr<WebKitWebView> take_warm_view();

}  // namespace vemo::host::gtk::engine
