#include "host/gtk/page_guard.h"

#include <algorithm>

#include "base/glib_ptr.h"
#include "host/main_frame_rules.h"

namespace vemo::host::gtk {
namespace {

// WebKit reports a load its content rules blocked with this code of WEBKIT_POLICY_ERROR, which
// the public enumeration does not name.
constexpr int kBlockedByContentRules = 104;
// The top document's window requests the host has heard of and not yet seen; one that never
// comes (a named frame took the request) is forgotten.
constexpr size_t kMostOpenings = 16;
constexpr auto kOpeningLifetime = std::chrono::seconds(5);

struct Compile {
  std::function<void(Result<ContentFilterPtr>)> done;
};

void on_compiled(GObject* store, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Compile> compile(static_cast<Compile*>(data));
  base::GErrorSlot error;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, error.out());
  if (!filter) {
    compile->done(
        fail(std::string("the page's navigation rules could not be compiled: ") + error.message()));
    return;
  }
  compile->done(ContentFilterPtr(filter));
}

}  // namespace

void compile_main_frame_rules(const std::filesystem::path& store_dir, const std::string& identifier,
                              const std::string& url,
                              std::function<void(Result<ContentFilterPtr>)> done) {
  const std::string rules = main_frame_rules(kept_prefix(url));
  base::GObjectPtr<WebKitUserContentFilterStore> store(
      webkit_user_content_filter_store_new(store_dir.c_str()));
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(store.get(), identifier.c_str(), source, nullptr,
                                        on_compiled, new Compile{std::move(done)});
  g_bytes_unref(source);
}

PageGuard::PageGuard(std::string url, Navigation on_navigation, NewWindow on_new_window)
    : prefix_(kept_prefix(url)),
      on_navigation_(std::move(on_navigation)),
      on_new_window_(std::move(on_new_window)) {}

bool PageGuard::keeps(const std::string& url) const {
  if (!prefix_.empty() && url.starts_with(prefix_)) return true;
  for (const std::string_view page : {"about:blank", "about:srcdoc"}) {
    if (url.starts_with(page) &&
        (url.size() == page.size() || url[page.size()] == '?' || url[page.size()] == '#'))
      return true;
  }
  return false;
}

bool PageGuard::take_gesture(bool user_gesture) {
  if (!user_gesture || gesture_used_ == gestures_) return false;
  gesture_used_ = gestures_;
  return true;
}

bool PageGuard::navigation(WebKitPolicyDecision* decision, WebKitNavigationAction* action) {
  if (!on_navigation_) return false;
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = target ? target : "";
  const bool redirect = webkit_navigation_action_is_redirect(action);
  if (rules_) {
    // A blocked redirect is reported under the address that redirected: its target is kept here.
    if (redirect) last_redirect_ = uri;
    return false;
  }
  // Without the rules nobody can tell which frame navigates: only what the main frame keeps
  // loads, and only a click of the user's reaches the opener.
  if (keeps(uri)) return false;
  if (!redirect && take_gesture(webkit_navigation_action_is_user_gesture(action))) {
    (void)on_navigation_(uri);
  }
  webkit_policy_decision_ignore(decision);
  return true;
}

bool PageGuard::load_failed(const char* uri, const GError* error) {
  if (!rules_ || !error || error->domain != WEBKIT_POLICY_ERROR ||
      error->code != kBlockedByContentRules)
    return false;
  std::string target = uri ? uri : "";
  if (keeps(target)) target = last_redirect_;
  last_redirect_.clear();
  if (!target.empty() && on_navigation_) (void)on_navigation_(target);
  return true;
}

void PageGuard::top_document_opens(std::string url) {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(top_openings_, [&](const Opening& o) { return now - o.at > kOpeningLifetime; });
  top_openings_.push_back({std::move(url), now});
  if (top_openings_.size() > kMostOpenings) top_openings_.pop_front();
}

void PageGuard::new_window(const std::string& url, bool user_gesture) {
  if (!on_new_window_) return;
  const auto now = std::chrono::steady_clock::now();
  auto announced = std::find_if(top_openings_.begin(), top_openings_.end(), [&](const Opening& o) {
    return o.url == url && now - o.at <= kOpeningLifetime;
  });
  if (announced != top_openings_.end()) {
    top_openings_.erase(announced);
    on_new_window_(url);
    return;
  }
  // A frame's request, or a link's: one per user gesture.
  if (take_gesture(user_gesture)) on_new_window_(url);
}

gboolean PageGuard::answer_dialog(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // Leaving is never held up by a question nobody sees.
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:
      break;  // alert: nothing to answer; prompt: no text, so the page gets null
  }
  return TRUE;
}

}  // namespace vemo::host::gtk
