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
  PageGuard(std::string url, Navigation on_navigation, NewWindow on_new_window);

  // The rules are in place: from now on every navigation the policy is asked about is let
  // through, and the main frame's other ones come back as blocked loads.
  void rules_installed() { rules_ = true; }
  // decide-policy for a navigation; true when it decided.
  bool navigation(WebKitPolicyDecision* decision, WebKitNavigationAction* action);
  // load-failed of the main frame; true when the failure was the guard's own refusal.
  bool load_failed(const char* uri, const GError* error);
  // A page asked for a new window (a script's window.open or a link's target).
  void new_window(const std::string& url, bool user_gesture);
  // The top document's bridge says its document is about to ask for a window on `url`.
  void top_document_opens(std::string url);
  // A key or button press reached the page: a new user gesture.
  void user_input() { ++gestures_; }
  // A script dialog of any frame: answered at once, never shown.
  static gboolean answer_dialog(WebKitScriptDialog* dialog);

 private:
  bool keeps(const std::string& url) const;
  bool take_gesture(bool user_gesture);

  std::string prefix_;
  Navigation on_navigation_;
  NewWindow on_new_window_;
  bool rules_ = false;
  std::string last_redirect_;
  uint64_t gestures_ = 1;
  uint64_t gesture_used_ = 0;
  struct Opening {
    std::string url;
    std::chrono::steady_clock::time_point at;
  };
  std::deque<Opening> top_openings_;
};

}  // namespace vemo::host::gtk
