/*
 * Serves frontend pages compiled into a GResource. frontend_asset turns a request path into a key
 * under kPrefix, copies the bytes it finds, and pairs them with a MIME type taken from the suffix
 * and with the configured content-security policy.
 */
#include "config/frontend.h"

#include <gio/gio.h>

#include "base/glib_ptr.h"
#include "config/app_config.h"

extern "C" GResource* vemo_frontend_get_resource(void);

namespace vemo::config {
namespace {

constexpr std::string_view kPrefix = "/app/vemo/agent/frontend";

// Suffixes compare case-sensitively, so "a.JS" gets application/octet-stream.
std::string mime_for(std::string_view path) {
  auto ends_with = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends_with(".html")) return "text/html";
  if (ends_with(".js")) return "text/javascript";
  if (ends_with(".css")) return "text/css";
  if (ends_with(".json")) return "application/json";
  if (ends_with(".svg")) return "image/svg+xml";
  if (ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

}  // namespace

std::optional<FrontendAsset> frontend_asset(std::string_view path) {
  // "" and "/" become "/index.html", and "app.js" becomes "/app.js", giving a key such as
  // "/app/vemo/agent/frontend/app.js".
  std::string clean(path.empty() || path == "/" ? "/index.html" : path);
  if (clean.front() != '/') clean.insert(clean.begin(), '/');
  // The bundle holds plain names only; anything trying to climb out is simply not found.
  if (clean.find("/..") != std::string::npos) return std::nullopt;
  const std::string key = std::string(kPrefix) + clean;
  base::GBytesPtr bytes(g_resource_lookup_data(vemo_frontend_get_resource(), key.c_str(),
                                               G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  // A missing key gives a null GBytes, since no error is collected.
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // The data is copied into the asset, so it outlives the GBytes released at scope end.
  return FrontendAsset{std::string(data, size), mime_for(clean),
                       std::string(kContentSecurityPolicy)};
}

}  // namespace vemo::config
