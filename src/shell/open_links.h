#pragma once
// Links of the program's own scheme ("vemo:...") that a launch brings: the first launch's own
// arguments and those of every later launch the running program is handed (sign-in replies,
// "open in the app" links). Each launch's links reach the main window's page as one event, once
// that page has said it is ready (app_ready); until then they wait, and each is delivered once.
// Other arguments never reach the page. Main thread.
#include <cstddef>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vemo::host {
class App;
}

namespace vemo::shell {

// The event and its payload: {urls: [<link>, ...], cwd: <the launch's working folder>}.
inline constexpr std::string_view kOpenUrlEvent = "vemo-agent-open-url";
inline constexpr std::string_view kLinkScheme = "vemo";

// Bounds on what one launch, or a flood of launches, can hand the page.
inline constexpr size_t kMaxLinksPerLaunch = 32;
inline constexpr size_t kMaxLinkBytes = 32 * 1024;
inline constexpr size_t kMaxWaitingLaunches = 16;

// The arguments that are links of kLinkScheme (its name in any case), in their order, each as the
// URL parser writes it (ASCII, percent-encoded); an argument that does not parse, or is longer
// than kMaxLinkBytes, is left out, and links past kMaxLinksPerLaunch are dropped.
std::vector<std::string> links_in(std::span<const std::string> arguments);

class OpenLinks {
 public:
  // A launch brought `links` (see links_in; none: nothing happens) from `working_dir`.
  void arrived(host::App& app, std::vector<std::string> links, std::string_view working_dir);
  // The main window's page said it is ready: what waited goes to it, in the order it came.
  void page_ready(host::App& app);
  // The main window started loading a new document, which has not said it is ready yet.
  void page_changed() { ready_ = false; }

 private:
  struct Launch {
    std::vector<std::string> links;
    std::string working_dir;
  };
  void deliver(host::App& app, const Launch& launch);

  std::deque<Launch> waiting_;
  bool ready_ = false;
};

}  // namespace vemo::shell
