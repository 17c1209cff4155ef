#pragma once
// Control of the main window's page by WebKitWebDriver (WebKit's automation mode).
//
// The driver starts the program itself: it sets WEBKIT_INSPECTOR_SERVER to the address it will
// connect to and passes the arguments the test asked for. Automation is allowed only when both
// are there: the variable and the "--automation" argument. In every other launch WebKit's remote
// inspector is switched off before WebKit starts, so nothing can connect to this program's pages
// (inspector_address.h decides which variables stay).
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/gtk/inspector_address.h"

namespace vemo::host::gtk::automation {

// Decides once, before WebKit creates its first context, from the program's arguments (its path
// first) and this process's environment. Driven: automation is allowed on the default context and
// each session is given the webview of the window AppConfig::automation_window_label names. The
// inspector variables decide() does not keep are removed.
void prepare(const std::string& name, const std::string& version,
             const std::vector<std::string>& arguments);

// Whether this launch is driven by WebKitWebDriver.
bool active();

// The webview the sessions control; the window automation drives hands over its own and
// withdraws it when it goes.
void set_target(WebKitWebView* webview);
void withdraw_target(WebKitWebView* webview);

}  // namespace vemo::host::gtk::automation
