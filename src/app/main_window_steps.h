#pragma once
// The setup steps that follow a ready server: the version check, the hidden main window, the
// deadline reveal, the login launch that stays hidden, and the version record.
#include "base/result.h"
#include "base/url.h"
#include "host/app.h"
#include "shell/window.h"

namespace vemo::app {

// An error only when the window cannot be built (the setup step then ends with it).
[[nodiscard]] Status open_main_window(host::App& app, const url::Url& main_url,
                                      shell::UrlOpener open_url, bool login_launch);

}  // namespace vemo::app
