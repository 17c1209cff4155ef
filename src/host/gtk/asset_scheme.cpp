/*
 * Registers a custom URI scheme on WebKit's shared context and answers each request on it from the
 * application's embedded asset lookup. register_asset_scheme stores the lookup in a file-level
 * pointer on every call. It registers the scheme, and marks it secure and CORS-enabled, only on
 * the first call. serve reads that pointer on each request, so the most recently registered
 * context's lookup answers every later load.
 */
#include "host/gtk/asset_scheme.h"

#include <webkit2/webkit2.h>

#include <string>

#include "base/glib_ptr.h"
#include "host/gtk/web_engine.h"

namespace vemo::host::gtk {
namespace {

// WebKit keeps a scheme registered for the life of the process, while applications come and go
// (tests build many in one process): the lookup of the latest one answers.
std::optional<EmbeddedAsset> (*find_asset)(std::string_view path) = nullptr;

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  // find_asset is non-null here because serve is registered only after register_asset_scheme has
  // stored a non-null lookup.
  auto asset = find_asset(path);
  // A path the lookup does not know finishes the request with G_IO_ERROR_NOT_FOUND naming that
  // path, so the page sees a failed load.
  if (!asset) {
    base::GErrorPtr error(
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // g_bytes_new copies the body, so the response stream does not depend on the asset outliving
  // this call.
  base::GBytesPtr bytes(g_bytes_new(asset->body.data(), asset->body.size()));
  base::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  base::GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->body.size())));
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              asset->content_security_policy.c_str());
  // The response takes ownership of the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(const Context& app_context) {
  static bool registered = false;
  // A context without a lookup or a scheme name leaves any earlier lookup and registration as they
  // were.
  if (!app_context.find_asset || app_context.asset_scheme.empty()) return;
  find_asset = app_context.find_asset;
  // Later calls only swap the lookup; a different scheme name passed on a later call is never
  // registered.
  if (registered) return;
  registered = true;
  const std::string& scheme = app_context.asset_scheme;
  WebKitWebContext* context = engine::web_context();
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace vemo::host::gtk
