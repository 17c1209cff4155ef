#pragma once
// What a page may make its window do beyond its own document: where the main frame navigates,
// which window requests reach the system opener, and that no script dialog ever blocks a page.
// Frames navigate inside themselves; only the main frame's navigations meet the window's
// navigation policy, told apart by WebKit's own content rules (host/main_frame_rules.h).
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace vemo::host::gtk {

struct ContentFilterUnref {
  void operator()(WebKitUserContentFilter* filter) const {
    webkit_user_content_filter_unref(filter);
  }
};
using ContentFilterPtr = std::unique_ptr<WebKitUserContentFilter, ContentFilterUnref>;

// Compiles the main frame's rules for a window first showing `url` into `store_dir` (under
// `identifier`) and hands the filter, or why there is none, to `done` on the main thread.
void compile_main_frame_rules(const std::filesystem::path& store_dir, const std::string& identifier,
                              const std::string& url,
                              std::function<void(Result<ContentFilterPtr>)> done);

class PageGuard {
 public:
  using Navigation = std::function<bool(const std::string& url)>;
  using NewWindow = std::function<void(const std::string& url)>;
  PageGuard(const std::string& url, Navigation on_navigation, NewWindow on_new_window);

  // The rules are in place: from now on every navigation the policy is asked about is let
  // through, and the main frame's other ones come back as blocked loads.
  void rules_installed() { rules_ = true; }
  // decide-policy for a navigation of `webview`; true when it decided (or will, later).
  bool navigation(WebKitWebView* webview, WebKitPolicyDecision* decision,
                  WebKitNavigationAction* action);
  // The navigation decided last leaves what the main frame keeps: a main-frame load starting now
  // is one the rules are about to stop.
  bool main_frame_may_be_refused() const { return rules_ && last_unkept_; }
  // load-failed of the main frame; true when the failure was the guard's own refusal.
  bool load_failed(const char* uri, const GError* error);
  // A page asked for a new window (a script's window.open or a link's target).
  void new_window(const std::string& url, bool user_gesture);
  // The top document's bridge says its document is about to go to `url`, in a new window or in
  // itself.
  void top_document_goes(std::string url, bool window);
  // A key or button press reached the page: a new user gesture.
  void user_input() { ++gestures_; }
  // A script dialog of any frame: answered at once, never shown.
  static gboolean answer_dialog(WebKitScriptDialog* dialog);

 private:
  bool keeps(const std::string& url) const;
  // The answer to a navigation to `url` the main frame would not keep, once it is known whether
  // the page has frames.
  void decide_unkept(WebKitPolicyDecision* decision, const std::string& url, bool user_gesture,
                     bool page_has_frames);
  bool take_gesture(bool user_gesture);

  std::string prefix_;
  Navigation on_navigation_;
  NewWindow on_new_window_;
  bool rules_ = false;
  std::string last_redirect_;
  bool last_unkept_ = false;
  uint64_t gestures_ = 1;
  uint64_t gesture_used_ = 0;
  struct Going {
    std::string url;
    bool window;
    std::chrono::steady_clock::time_point at;
  };
  // Takes the top document's word that it goes to `url` (in a window or itself), if it gave it.
  bool take_going(const std::string& url, bool window);
  std::deque<Going> top_goings_;
  // Answers to questions asked of the page come back only while this lives.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace vemo::host::gtk
