#include "host/gtk/page_guard.h"

#include <algorithm>
#include <optional>

#include "base/glib_ptr.h"
#include "host/main_frame_rules.h"

namespace vemo::host::gtk {
namespace {

// WebKit reports a load its content rules blocked with this code of WEBKIT_POLICY_ERROR, which
// the public enumeration does not name.
constexpr int kBlockedByContentRules = 104;
// Where the top document said it goes, not yet seen; a word never used (the page cancelled the
// click, say) is forgotten.
constexpr size_t kMostGoings = 16;
constexpr auto kGoingLifetime = std::chrono::seconds(2);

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

// The number of frames in the top document of `webview` (window.length, read in a world of its
// own where the page cannot change it), or nothing when it cannot be asked. `answer` runs on the
// main thread, once.
struct FrameCount {
  std::function<void(std::optional<int>)> answer;
};

void on_frame_count(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FrameCount> question(static_cast<FrameCount*>(data));
  base::GErrorSlot error;
  base::GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, error.out()));
  if (!value || !jsc_value_is_number(value.get())) return question->answer(std::nullopt);
  question->answer(jsc_value_to_int32(value.get()));
}

void count_child_frames(WebKitWebView* webview, std::function<void(std::optional<int>)> answer) {
  webkit_web_view_call_async_javascript_function(webview, "return window.length;", -1, nullptr,
                                                 "vemo-frame-count", nullptr, nullptr,
                                                 on_frame_count, new FrameCount{std::move(answer)});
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

PageGuard::PageGuard(const std::string& url, Navigation on_navigation, NewWindow on_new_window)
    : prefix_(kept_prefix(url)),
      on_navigation_(std::move(on_navigation)),
      on_new_window_(std::move(on_new_window)) {}

bool PageGuard::keeps(const std::string& url) const {
  return main_frame_keeps(prefix_, url);
}

bool PageGuard::take_gesture(bool user_gesture) {
  if (!user_gesture || gesture_used_ == gestures_) return false;
  gesture_used_ = gestures_;
  return true;
}

bool PageGuard::navigation(WebKitWebView* webview, WebKitPolicyDecision* decision,
                           WebKitNavigationAction* action) {
  if (!on_navigation_) return false;
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = target ? target : "";
  if (webkit_navigation_action_is_redirect(action)) {
    // A redirect of the page's is stopped by the rules, and reported under the address that
    // redirected: its target is kept here. WebKit does not say whose redirect it is; one of a
    // frame's coming between the page's redirect and its refusal would be handed on in its place.
    if (rules_) {
      last_redirect_ = uri;
      return false;
    }
    if (keeps(uri)) return false;
    webkit_policy_decision_ignore(decision);
    return true;
  }
  last_unkept_ = !keeps(uri);
  if (!last_unkept_) return false;
  // A link the top document followed: the page's own navigation, refused here.
  if (take_going(uri, false)) {
    webkit_policy_decision_ignore(decision);
    (void)on_navigation_(uri);
    return true;
  }
  // WebKit does not say which frame navigates (https://bugs.webkit.org/show_bug.cgi?id=315275).
  // A page without frames can only mean its own: refused here, before anything of the page is
  // stopped. With frames, the navigation goes on and the rules stop it if it is the page's.
  const bool user_gesture = webkit_navigation_action_is_user_gesture(action);
  g_object_ref(decision);
  count_child_frames(webview, [life = std::weak_ptr<int>(life_), this, decision, uri,
                               user_gesture](std::optional<int> frames) {
    base::GObjectPtr<WebKitPolicyDecision> held(decision);
    if (life.expired()) return webkit_policy_decision_ignore(held.get());
    decide_unkept(held.get(), uri, user_gesture, !frames || *frames > 0);
  });
  return true;
}

void PageGuard::decide_unkept(WebKitPolicyDecision* decision, const std::string& url,
                              bool user_gesture, bool page_has_frames) {
  if (page_has_frames && rules_) return webkit_policy_decision_use(decision);
  webkit_policy_decision_ignore(decision);
  // Without the rules a page with frames cannot tell its own navigations from theirs: only a
  // press of the user's reaches the opener then.
  if (!page_has_frames || take_gesture(user_gesture)) (void)on_navigation_(url);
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

void PageGuard::top_document_goes(std::string url, bool window) {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(top_goings_, [&](const Going& g) { return now - g.at > kGoingLifetime; });
  top_goings_.push_back({std::move(url), window, now});
  if (top_goings_.size() > kMostGoings) top_goings_.pop_front();
}

bool PageGuard::take_going(const std::string& url, bool window) {
  const auto now = std::chrono::steady_clock::now();
  auto said = std::find_if(top_goings_.begin(), top_goings_.end(), [&](const Going& g) {
    return g.url == url && g.window == window && now - g.at <= kGoingLifetime;
  });
  if (said == top_goings_.end()) return false;
  top_goings_.erase(said);
  return true;
}

void PageGuard::new_window(const std::string& url, bool user_gesture) {
  if (!on_new_window_) return;
  // The top document's own request; else a frame's, or a link's: one per user gesture.
  if (take_going(url, true) || take_gesture(user_gesture)) on_new_window_(url);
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
