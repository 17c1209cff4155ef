#pragma once
// Which webviews listen to which events, so that an emit only reaches pages that asked for it.
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vemo::host {

// Event names are embedded in scripts and compared as text: keep them to a safe alphabet.
bool valid_event_name(std::string_view name);
inline constexpr std::string_view kInvalidEventName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

class EventListeners {
 public:
  void listen(std::string_view webview, std::string_view event, uint64_t id);
  void unlisten(std::string_view webview, std::string_view event, uint64_t id);
  // A new document in the webview: the old one's listeners are gone with it.
  void forget(std::string_view webview);
  // The webviews with at least one listener for `event`, each once.
  std::vector<std::string> webviews_listening(std::string_view event) const;

 private:
  struct Entry {
    std::string webview;
    std::string event;
    uint64_t id;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace vemo::host
