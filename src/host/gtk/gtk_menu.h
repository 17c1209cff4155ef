#pragma once
// Native menus from the host's menu descriptions: the menu bar as a GMenu with application
// actions (shown by every GtkApplicationWindow, accelerators handled by GtkApplication), context
// menus as GtkMenu widgets.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/menu.h"

namespace vemo::host::gtk {

class GtkApp;
class GtkWebviewWindow;

// The GTK form of `accelerator`, e.g. "<Primary>comma".
std::string gtk_accelerator_text(const Accelerator& accelerator);

// Does a predefined item's job; `target` is the window it acts on (the focused one for the menu
// bar), possibly none.
void perform_predefined(GtkApp& app, PredefinedKind kind, GtkWebviewWindow* target);

// The application's menu bar. Installing a new one removes the actions of the old one.
class MenuBar {
 public:
  [[nodiscard]] Status install(GtkApp& app, const Menu& menu);

 private:
  std::vector<std::string> actions_;
};

// Shows `menu` as a context menu of `target`; `on_closed` runs once when it has been dismissed.
void show_popup(GtkApp& app, const std::shared_ptr<GtkWebviewWindow>& target, const Menu& menu,
                std::optional<Point> at, std::function<void(Status)> on_closed);

}  // namespace vemo::host::gtk
