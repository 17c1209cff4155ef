#pragma once
// A popup request: shows the page's menu as a context menu of the calling window and answers with
// the user's choice once the menu has closed. Nothing waits on a thread: the request goes on from
// the menu's own callbacks on the main thread.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/menu.h"
#include "shell/popup_entry.h"

namespace vemo::host {
class App;
class Window;
}  // namespace vemo::host

namespace vemo::shell::popup {

// How long a request waits for the chosen identifier once its menu has closed: the report of a
// choice may come after the menu has gone.
inline constexpr std::chrono::milliseconds kSelectionWait{400};

// The chosen entry's "id", or nothing when nothing was chosen; or the reason the menu could not
// be built or shown.
using PopupOutcome = Result<std::optional<std::string>>;

// Shows `items` as a context menu of `window` and calls `done` once, on the main thread, when the
// request has its answer. A request that starts while an earlier one is open or still waits ends
// the earlier one at once without a choice. Main thread; returns without waiting.
void show_popup_menu(host::App& app, host::Window& window, const std::vector<PopupMenuEntry>& items,
                     std::optional<host::Point> at, std::function<void(PopupOutcome)> done);

// `text` as a double-quoted string with backslash escapes, as the log shows a selection.
std::string debug_quoted(std::string_view text);

}  // namespace vemo::shell::popup
