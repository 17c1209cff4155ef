/*
 * Every member of EventListeners takes the one mutex, so listens, unlistens, forgets and queries
 * may interleave without tearing the list. The list is a flat vector of (webview, event, id)
 * entries, and each call scans it from the start. valid_event_name accepts only non-empty names
 * made of ASCII letters, digits, `-`, `/`, `:` and `_`.
 */
#include "host/events.h"

#include <algorithm>

namespace vemo::host {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

void EventListeners::listen(std::string_view webview, std::string_view event, uint64_t id) {
  std::lock_guard lock(mutex_);
  // The same triple listened twice gives two entries, and one unlisten of it removes both.
  entries_.push_back({std::string(webview), std::string(event), id});
}

void EventListeners::unlisten(std::string_view webview, std::string_view event, uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) {
    return e.webview == webview && e.event == event && e.id == id;
  });
}

void EventListeners::forget(std::string_view webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.webview == webview; });
}

std::vector<std::string> EventListeners::webviews_listening(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : entries_) {
    // Duplicates are dropped by a linear search of `out`, so each webview appears once, in the
    // order of its first matching entry.
    if (e.event == event && std::ranges::find(out, e.webview) == out.end())
      out.push_back(e.webview);
  }
  return out;
}

}  // namespace vemo::host
