#include "host/gtk/automation.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/gtk/web_engine.h"

namespace vemo::host::gtk::automation {
namespace {

struct State {
  bool active = false;
  std::string name;
  std::string version;
  WebKitWebView* target = nullptr;
};

State& state() {
  static State s;
  return s;
}

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < raw.size()) {
    const size_t end = raw.find('\0', start);
    const size_t stop = end == std::string::npos ? raw.size() : end;
    arguments.push_back(raw.substr(start, stop - start));
    start = stop + 1;
  }
  return arguments;
}

bool is_loopback_address(std::string_view address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == address.size()) return false;
  for (char c : address.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
  }
  const std::string_view host = address.substr(0, colon);
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

unsigned version_part(const std::string& version, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    start = version.find('.', start);
    if (start == std::string::npos) return 0;
    ++start;
  }
  return static_cast<unsigned>(std::strtoul(version.c_str() + start, nullptr, 10));
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) {
  // WebKit takes no reference of its own: the window keeps the webview alive.
  return state().target;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, state().name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(version_part(state().version, 0)),
                                      static_cast<guint64>(version_part(state().version, 1)),
                                      static_cast<guint64>(version_part(state().version, 2)));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

}  // namespace

bool driver_started(std::span<const std::string> arguments,
                    std::optional<std::string_view> inspector_server) {
  if (!inspector_server || !is_loopback_address(*inspector_server)) return false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == kArgument) return true;
  }
  return false;
}

void prepare(const std::string& name, const std::string& version) {
  const std::string variable(kInspectorServerVariable);
  const char* server = std::getenv(variable.c_str());
  const std::vector<std::string> arguments = own_arguments();
  State& s = state();
  s.active =
      driver_started(arguments, server ? std::optional<std::string_view>(server) : std::nullopt);
  if (!s.active) {
    // WebKit opens its inspector server for whoever set these; nobody may unless the driver
    // started this launch, and no program started from here inherits them either.
    ::unsetenv(variable.c_str());
    ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    return;
  }
  s.name = name;
  s.version = version;
  WebKitWebContext* context = engine::web_context();
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
}

bool active() {
  return state().active;
}

void set_target(WebKitWebView* webview) {
  state().target = webview;
}

void withdraw_target(WebKitWebView* webview) {
  if (state().target == webview) state().target = nullptr;
}

}  // namespace vemo::host::gtk::automation
