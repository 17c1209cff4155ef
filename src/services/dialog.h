#pragma once
// The "dialog" service: native file open and save panels and message dialogs, both shown by the
// host's backend (App::choose_files, App::show_message_dialog).
//
// open {title?, defaultPath?, filters?, multiple?, directory?} -> a path, a list of paths
// (multiple) or null (cancelled); save {title?, defaultPath?, filters?} -> a path or null.
// filters: [{name, extensions: ["png", "jpg"]}] ("*" for every file). Both wait for the user
// without holding a thread. The page's alert and confirm go to "message" and "confirm", which the
// page is not granted: they are refused and show nothing (see page_script()).
#include <functional>
#include <string>

#include "base/result.h"
#include "host/app.h"

namespace vemo::services {

inline constexpr std::string_view kDialogService = "dialog";

// Registers the service (and its page script) with the application being built.
[[nodiscard]] Status register_dialog(host::Builder& builder);

// Shows a message dialog without blocking; `on_dismissed` runs on the main thread once it has
// been dismissed, however that happened. The program's own messages (a failed start) go here.
void show_message(host::App& app, host::MessageDialog dialog, std::function<void()> on_dismissed);

// Replaces the page's alert, confirm and prompt: the first two call the dialog service's
// message and confirm commands (refused on this program, so nothing shows), confirm answers false
// and prompt null at once. WebKit's own modal dialog never blocks the page.
const std::string& page_script();

}  // namespace vemo::services
