#pragma once
// Which windows asked to hear of the application's life events ("reopen", "exit-requested"),
// kept per window so that a window's listeners end with it.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vemo::host::builtins {

inline constexpr std::string_view kReopenEvent = "app-reopen";
inline constexpr std::string_view kExitRequestedEvent = "app-exit-requested";
// Enough for any page; a page that registers in a loop is stopped before it costs memory.
inline constexpr size_t kMaxAppListeners = 256;

class AppListeners {
 public:
  // `kind` is "reopen" or "exit-requested" (checked by the caller).
  [[nodiscard]] Result<int64_t> add(std::string_view window, std::string_view kind);
  // Removes the listener `id` if the window `window` holds it.
  void remove(std::string_view window, int64_t id);
  void forget_window(std::string_view window);
  // The windows holding a listener of `kind`, each once.
  std::vector<std::string> windows_for(std::string_view kind) const;

 private:
  struct Listener {
    std::string window;
    std::string kind;
  };
  mutable std::mutex mutex_;
  std::map<int64_t, Listener> listeners_;
  int64_t next_id_ = 1;
};

}  // namespace vemo::host::builtins
