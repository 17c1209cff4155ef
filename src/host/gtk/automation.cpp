/*
 * Decides at startup whether WebKitWebDriver drives this launch and, if it does, allows automation
 * on WebKit's default context. prepare runs decide() on the arguments and the two inspector
 * variables, unsets the ones not kept and records the outcome in one static State. Each session
 * that starts gets the recorded name and the version split into three numbers. Its
 * "create-web-view" requests get whichever webview set_target stored last, or null after
 * withdraw_target.
 */
#include "host/gtk/automation.h"

#include <cstdlib>
#include <optional>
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

// Parses the index-th dot-separated number: index 2 of "1.4.2" skips two dots and reads "2". A
// missing part, like index 2 of "1.4", gives 0, and strtoul stops at the first non-digit, so
// "3-beta" gives 3.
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

// An unset variable gives nullopt, which stays distinct from a variable set to an empty value.
std::optional<std::string_view> variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::optional<std::string_view>(value) : std::nullopt;
}

}  // namespace

void prepare(const std::string& name, const std::string& version,
             const std::vector<std::string>& arguments) {
  const InspectorDecision decision =
      decide(arguments, {.server = variable(kInspectorServerVariable),
                         .http_server = variable(kInspectorHttpServerVariable)});
  // Removed from this process's environment before WebKit reads it, so that no program started
  // from here inherits them either.
  if (!decision.keep_server) ::unsetenv(std::string(kInspectorServerVariable).c_str());
  if (!decision.keep_http_server) ::unsetenv(std::string(kInspectorHttpServerVariable).c_str());
  State& s = state();
  s.active = decision.driven;
  // An undriven launch stores no name or version and connects no signal.
  if (!s.active) return;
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

// Only the current target is cleared, so a window that was replaced as target cannot drop the
// newer one.
void withdraw_target(WebKitWebView* webview) {
  if (state().target == webview) state().target = nullptr;
}

}  // namespace vemo::host::gtk::automation
