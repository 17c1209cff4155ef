#pragma once
// File choosers for GtkApp::choose_files: GtkFileChooserNative, the desktop portal where one runs
// and GTK's own chooser otherwise.
#include <functional>

#include "base/result.h"
#include "host/app.h"
#include "host/file_chooser.h"

namespace vemo::host::gtk {

// Shows the chooser without blocking; `on_done` runs once on the main thread while `app` lives.
void show_file_chooser(App& app, const FileChooserRequest& request,
                       std::function<void(Result<ChosenFiles>)> on_done);

}  // namespace vemo::host::gtk
