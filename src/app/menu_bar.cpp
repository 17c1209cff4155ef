/*
 * Builds the application's fixed menu bar and routes menu choices. Small helpers wrap each host
 * entry kind, build_app_menu assembles the submenus, and install_menu_bar sets the result on the
 * application. route_menu_event sends ids with the popup prefix to the waiting popup request and
 * emits the three custom ids to the page. handle_menu_event binds the real emitter, while
 * route_menu_event takes the emitter as a parameter so it can be swapped.
 */
#include "app/menu_bar.h"

#include <fmt/format.h>

#include <cstdio>

#include "shell/popup_selection.h"

namespace vemo::app {
namespace {

using host::MenuEntry;
using host::PredefinedKind;

// Predefined items carry no custom text.
MenuEntry predefined(PredefinedKind kind) {
  return {host::PredefinedMenuItem{kind, std::nullopt}};
}
MenuEntry separator() {
  return {host::MenuSeparator{}};
}
// Submenus are always created enabled.
MenuEntry submenu(std::string title, std::vector<MenuEntry> items) {
  return {host::Submenu{std::move(title), true, std::move(items)}};
}
// Custom items are enabled and carry the accelerator string as given.
MenuEntry custom(std::string id, std::string title, std::string accelerator) {
  return {host::MenuItem{std::move(id), std::move(title), true, std::move(accelerator)}};
}

// Popup item ids begin with this prefix; the popup fuzz check expects ids such as "popup:1:"
// followed by the page's id.
constexpr std::string_view kPopupPrefix = "popup:";

}  // namespace

host::Menu build_app_menu(const config::AppConfig& config) {
  // These ids must match the ones route_menu_event forwards, or a choice of the item is ignored.
  MenuEntry new_session = custom("new-session", "New Session", "CmdOrCtrl+N");
  MenuEntry settings_general = custom("settings-general", "General Settings\u2026", "CmdOrCtrl+,");
  MenuEntry settings_models = custom("settings-models", "Model Settings\u2026", "CmdOrCtrl+M");
  return host::Menu{{
      submenu(
          config.product_name,
          {predefined(PredefinedKind::About), separator(), predefined(PredefinedKind::Services),
           separator(), predefined(PredefinedKind::Hide), predefined(PredefinedKind::HideOthers),
           separator(), predefined(PredefinedKind::Quit)}),
      submenu("File", {std::move(new_session)}),
      submenu("Edit",
              {predefined(PredefinedKind::Undo), predefined(PredefinedKind::Redo), separator(),
               predefined(PredefinedKind::Cut), predefined(PredefinedKind::Copy),
               predefined(PredefinedKind::Paste), predefined(PredefinedKind::SelectAll)}),
      submenu("Settings", {std::move(settings_general), std::move(settings_models)}),
      submenu("View", {predefined(PredefinedKind::Fullscreen)}),
      submenu("Window", {predefined(PredefinedKind::Minimize), predefined(PredefinedKind::Maximize),
                         separator(), predefined(PredefinedKind::CloseWindow)}),
  }};
}

Status install_menu_bar(host::App& app) {
  return app.set_menu(build_app_menu(app.config()));
}

Status emit_menu_action(host::App& app, const std::string& id) {
  app.emit(kMenuActionEvent, id);
  return {};
}

void route_menu_event(host::App& app, const std::string& id, const MenuActionEmitter& emit) {
  // The prefix is tested first, so a popup item whose page id is "new-session" arrives as
  // "popup:1:new-session" and goes to the popup request, not to the page's action event.
  if (id.starts_with(kPopupPrefix)) {
    shell::popup::forward_popup_choice(app, id);
    return;
  }
  if (id == "new-session" || id == "settings-general" || id == "settings-models") {
    // A failed emit is only written to stderr, because a menu event has no caller to report to.
    if (auto emitted = emit(app, id); !emitted) {
      std::fputs(fmt::format("Vemo Agent menu action failed: {}\n", emitted.error()).c_str(),
                 stderr);
    }
  }
}

void handle_menu_event(host::App& app, const std::string& id) {
  route_menu_event(app, id, emit_menu_action);
}

}  // namespace vemo::app
