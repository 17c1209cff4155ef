/*
 * Implements the page's tray commands on the main thread, keeping each status icon in a store
 * keyed by the page's id along with its owner window, menu, handler channel and TrayItem. tray_new
 * validates options, draws a resource id from the menu store, and wires the item's click and menu
 * callbacks to post back to the main thread. There, send_event and menu_clicked look the icon up
 * again by id. The other commands find an icon by resource id within the calling window. An icon
 * goes when it is removed, when its window closes or is replaced, or through close_tray_resource,
 * and erasing an entry destroys its TrayItem.
 */
#include "host/builtins/tray_service.h"

#include <fmt/format.h>

#include <map>
#include <memory>

#include "base/json_member.h"
#include "host/builtins/json_args.h"
#include "host/builtins/menu_icon.h"
#include "host/builtins/menu_store.h"
#include "host/builtins/tray_item.h"
#include "host/command_def.h"

namespace vemo::host::builtins {
namespace {

using base::member;
using nlohmann::json;

struct Tray {
  // Drawn from the menu store's counter, the same source menu resource ids come from; commands
  // find an icon by it together with owner.
  uint64_t rid = 0;
  // Label of the window that created the icon; lookups compare against it, so other windows cannot
  // reach the icon.
  std::string owner;
  std::weak_ptr<Window> window;  // the owner's window, not a later one under its label
  ShownMenu menu;                // declared before the item, which shows it and so goes first
  std::unique_ptr<TrayItem> item;
  // Set only when tray_new got a handler; send_event writes each event to it in addition to
  // emitting kTrayEvent.
  std::optional<Channel> handler;
  std::string temp_dir;
};

// Every status icon of the program, by the page's id (ids are unique across windows: they name
// icons on the one status area). Main thread only.
class TrayStore {
 public:
  std::shared_ptr<TrayBus> bus = std::make_shared<TrayBus>();  // outlives every icon on it
  // Keyed by the page's id; std::less<> permits lookup with key types other than std::string.
  std::map<std::string, Tray, std::less<>> trays;
  // Set once the menu store's watch is installed, so only one watch is registered however many
  // icons are made.
  bool watching_menus = false;

  // Icons of windows closed since the last call go with them.
  void prune(App& app) {
    // An entry goes when its owner label has no window, or when the window now under that label is
    // not the one that made it, for example a window closed and reopened under the same label.
    std::erase_if(trays, [&](const auto& entry) {
      auto current = app.window(entry.second.owner);
      return !current || current != entry.second.window.lock();
    });
  }
  // A linear scan, since the map is keyed by id; the owner check means a rid from another window
  // is not found.
  Tray* by_rid(std::string_view window, uint64_t rid) {
    for (auto& [id, tray] : trays) {
      if (tray.rid == rid && tray.owner == window) return &tray;
    }
    return nullptr;
  }
};

std::optional<std::string> check_rid(const json& value) {
  // is_whole is checked first so that get<uint64_t> runs only on a whole number; 0 is refused.
  if (is_whole(value) && value.get<uint64_t>() > 0) return std::nullopt;
  return "expected a resource id (a whole number above 0)";
}

std::optional<std::string> check_text_or_null(const json& value) {
  if (value.is_string() || value.is_null()) return std::nullopt;
  return "expected a string or null";
}

// The third field false makes the argument required; every per-icon command starts with it.
const ArgDef kRid{"rid", ArgType::Number, false, check_rid};

// Pruning on every fetch means each command acts only on icons whose window still exists.
Result<std::shared_ptr<TrayStore>> tray_store(App& app) {
  auto store = app.try_state<TrayStore>();
  if (!store) return fail("the tray service is not registered");
  (*store)->prune(app);
  return *store;
}

Result<Tray*> target(const CommandCall& call) {
  auto store = VEMO_TRY(tray_store(call.app()));
  const uint64_t rid = call.value("rid").get<uint64_t>();
  Tray* tray = store->by_rid(call.window_label(), rid);
  if (!tray) return fail(fmt::format("no tray icon with resource id {}", rid));
  return tray;
}

// Resolves a menu resource id within the calling window and accepts only nodes that hold items;
// any other kind fails with its kind name and rid in the message.
Result<std::shared_ptr<MenuNode>> menu_arg(const CommandCall& call, const json& value) {
  if (auto bad = check_rid(value)) return fail("invalid `menu`: " + *bad);
  auto menus = VEMO_TRY(menu_store(call.app()));
  auto menu = VEMO_TRY(menus->find(call.app(), call.window_label(), value.get<uint64_t>()));
  if (!menu->holds_items()) {
    return fail(fmt::format("{} {} cannot be a tray menu; a Menu or a Submenu can",
                            kind_name(menu->kind), menu->rid));
  }
  return menu;
}

// Runs later on the main thread, so the icon is looked up again by id; if it was removed in the
// meantime, the event is dropped.
void send_event(App& app, const std::string& id, json event) {
  auto store = app.try_state<TrayStore>();
  if (!store) return;
  auto it = (*store)->trays.find(id);
  if (it == (*store)->trays.end()) return;
  // The rid is added next to the id that TrayItem adds, so the page can match the event by either.
  event["rid"] = it->second.rid;
  // The handler channel and the owner window's kTrayEvent listeners both get the same event.
  if (it->second.handler) it->second.handler->send(event);
  app.emit_to(it->second.owner, kTrayEvent, event);
}

// rid is a menu entry's resource id, searched only within the menu this icon shows.
void menu_clicked(App& app, const std::string& id, uint64_t rid) {
  auto trays = app.try_state<TrayStore>();
  auto menus = menu_store(app);
  if (!trays || !menus) return;
  auto it = (*trays)->trays.find(id);
  if (it == (*trays)->trays.end() || !it->second.menu) return;
  MenuNode* node = MenuStore::find_in(*it->second.menu.get(), rid);
  if (!node) return;
  // Of the predefined entries only Quit acts, exiting with status 0; any other predefined entry
  // does nothing from a tray menu.
  if (node->kind == MenuKind::Predefined) {
    if (node->predefined == PredefinedKind::Quit) app.exit(0);
    return;
  }
  (*menus)->activate(app, *node);
}

// The store's callback does not say which menu changed, so every icon that shows a menu is told to
// refresh.
void watch_menus(App& app, TrayStore& store) {
  if (store.watching_menus) return;
  auto menus = menu_store(app);
  if (!menus) return;
  store.watching_menus = true;
  (*menus)->watch([](App& changed) {
    auto trays = changed.try_state<TrayStore>();
    if (!trays) return;
    for (auto& [id, tray] : (*trays)->trays) {
      if (tray.menu) tray.item->menu_changed();
    }
  });
}

// Shared by tray_new and both template setters: false passes, and true fails with the same message
// everywhere.
Status refuse_template(bool as_template) {
  if (as_template) {
    return fail(
        "template icons are not supported on this platform: status-area hosts show an icon's "
        "own colours");
  }
  return {};
}

// --- commands ---

CommandResult tray_new(const CommandCall& call) {
  App& app = call.app();
  auto store = VEMO_TRY(tray_store(app));
  auto menus = VEMO_TRY(menu_store(app));
  // Checked before any option is parsed; with 64 icons already present, the 65th is refused.
  if (store->trays.size() >= kMaxTrayIcons) {
    return fail(
        fmt::format("the program may show at most {} tray icons; remove one first", kMaxTrayIcons));
  }
  const json* given = call.optional("options");
  const json options = given ? *given : json::object();
  // A missing or null option means an empty string; any other non-string fails with the option's
  // name.
  auto text = [&](std::string_view key) -> Result<std::string> {
    const auto* value = member(options, key);
    if (!value || value->is_null()) return std::string();
    if (!value->is_string()) return fail(fmt::format("tray option `{}` must be a string", key));
    return value->get<std::string>();
  };
  // A missing or null flag takes the given default, so showMenuOnLeftClick defaults to true and
  // iconAsTemplate to false.
  auto flag = [&](std::string_view key, bool fallback) -> Result<bool> {
    const auto* value = member(options, key);
    if (!value || value->is_null()) return fallback;
    if (!value->is_boolean()) return fail(fmt::format("tray option `{}` must be a boolean", key));
    return value->get<bool>();
  };
  Tray tray;
  tray.owner = call.window_label();
  tray.window = call.window();
  TrayLook look;
  look.id = VEMO_TRY(text("id"));
  look.title = VEMO_TRY(text("title"));
  look.tooltip = VEMO_TRY(text("tooltip"));
  look.menu_on_left_click = VEMO_TRY(flag("showMenuOnLeftClick", true));
  // iconAsTemplate is read only so that true can be refused; it is not stored.
  VEMO_TRY(refuse_template(VEMO_TRY(flag("iconAsTemplate", false))));
  tray.temp_dir = VEMO_TRY(text("tempDirPath"));
  if (const auto* icon = member(options, "icon"); icon && !icon->is_null()) {
    look.icon = VEMO_TRY(icon_from_arg(*icon));
  }
  if (const auto* menu = member(options, "menu"); menu && !menu->is_null()) {
    tray.menu = ShownMenu(menus, VEMO_TRY(menu_arg(call, *menu)));
  }
  if (const json* handler = call.optional("handler")) {
    auto window = call.window();
    if (!window) return fail("the calling window is gone");
    // The channel is tied to the calling window's webview label.
    tray.handler = VEMO_TRY(Channel::from_arg(app, window->webview_label(), *handler));
  }
  // Every validation above returns before this line, so a call that fails on its arguments draws
  // no resource id.
  tray.rid = menus->next_rid();
  // Without an id, the rid becomes the id (rid 12 gives "12"), and the duplicate check that
  // follows also covers this default.
  if (look.id.empty()) look.id = fmt::format("{}", tray.rid);
  if (store->trays.contains(look.id)) {
    return fail(fmt::format("a tray icon with id `{}` exists already", look.id));
  }
  const std::string id = look.id;
  // The callbacks keep the app handle and the id instead of the Tray, so a click posted after
  // removal finds nothing by id and touches no freed object.
  AppHandle handle = app.handle();
  tray.item = std::make_unique<TrayItem>(
      store->bus, std::move(look), app.config().product_name,
      [handle, id](json event) {
        handle.run_on_main_thread(
            [id, event = std::move(event)](App& a) { send_event(a, id, event); });
      },
      [handle, id](uint64_t rid) {
        handle.run_on_main_thread([id, rid](App& a) { menu_clicked(a, id, rid); });
      });
  // The menu is set before start, so the item already has it when it joins the bus.
  if (tray.menu) tray.item->set_menu(tray.menu.get());
  tray.item->start();
  watch_menus(app, *store);
  const uint64_t rid = tray.rid;
  // The TrayItem sits behind a unique_ptr, so moving the Tray into the map leaves unchanged the
  // item address that GDBus holds as user data.
  store->trays.emplace(id, std::move(tray));
  return json{{"rid", rid}, {"id", id}};
}

CommandResult tray_get_by_id(const CommandCall& call) {
  auto store = VEMO_TRY(tray_store(call.app()));
  auto it = store->trays.find(call.string("id"));
  // Another window's icon reads as absent (null), even though ids are unique across windows.
  if (it == store->trays.end() || it->second.owner != call.window_label()) return nullptr;
  return it->second.rid;
}

CommandResult tray_remove_by_id(const CommandCall& call) {
  auto store = VEMO_TRY(tray_store(call.app()));
  auto it = store->trays.find(call.string("id"));
  if (it == store->trays.end() || it->second.owner != call.window_label()) {
    return fail(fmt::format("no tray icon with id `{}`", call.string("id")));
  }
  // Erasing destroys the TrayItem, whose destructor marks it passive and takes it off the bus.
  store->trays.erase(it);
  return nullptr;
}

CommandResult tray_set_icon(const CommandCall& call) {
  Tray* tray = VEMO_TRY(target(call));
  std::optional<MenuIcon> icon;
  // A missing icon argument clears the icon.
  if (const json* given = call.optional("icon")) icon = VEMO_TRY(icon_from_arg(*given));
  tray->item->set_icon(std::move(icon));
  return nullptr;
}

CommandResult tray_set_icon_with_as_template(const CommandCall& call) {
  // Refuses asTemplate true before touching the icon; false sets the icon exactly as tray_set_icon
  // does.
  VEMO_TRY(refuse_template(call.boolean("asTemplate")));
  return tray_set_icon(call);
}

CommandResult tray_set_icon_as_template(const CommandCall& call) {
  // The rid is checked first so that a wrong rid reports the missing icon; a false asTemplate then
  // changes nothing.
  VEMO_TRY(target(call));
  VEMO_TRY(refuse_template(call.boolean("asTemplate")));
  return nullptr;
}

CommandResult tray_set_menu(const CommandCall& call) {
  Tray* tray = VEMO_TRY(target(call));
  auto menus = VEMO_TRY(menu_store(call.app()));
  std::shared_ptr<MenuNode> menu;
  // A missing menu leaves the pointer null, which detaches any menu from the icon.
  if (const json* given = call.optional("menu")) menu = VEMO_TRY(menu_arg(call, *given));
  tray->item->set_menu(menu);
  // The menu it replaces goes now if the page has closed it meanwhile.
  tray->menu = ShownMenu(menus, std::move(menu));
  return nullptr;
}

CommandResult tray_set_tooltip(const CommandCall& call) {
  Tray* tray = VEMO_TRY(target(call));
  const json* text = call.optional("tooltip");
  // A null or missing tooltip clears it.
  tray->item->set_tooltip(text ? text->get<std::string>() : std::string());
  return nullptr;
}

CommandResult tray_set_title(const CommandCall& call) {
  Tray* tray = VEMO_TRY(target(call));
  const json* text = call.optional("title");
  // A null or missing title clears it, and the item then reports the product name as its title.
  tray->item->set_title(text ? text->get<std::string>() : std::string());
  return nullptr;
}

CommandResult tray_set_visible(const CommandCall& call) {
  Tray* tray = VEMO_TRY(target(call));
  // A hidden icon stays registered; hosts are sent NewStatus with Passive.
  tray->item->set_visible(call.boolean("visible"));
  return nullptr;
}

CommandResult tray_set_show_menu_on_left_click(const CommandCall& call) {
  Tray* tray = VEMO_TRY(target(call));
  tray->item->set_menu_on_left_click(call.boolean("onLeft"));
  return nullptr;
}

// Icons travel as pixels over D-Bus, so no icon file is ever written; the folder is kept only
// so that the page reads back what it set.
CommandResult tray_set_temp_dir_path(const CommandCall& call) {
  Tray* tray = VEMO_TRY(target(call));
  const json* path = call.optional("path");
  tray->temp_dir = path ? path->get<std::string>() : std::string();
  return nullptr;
}

const std::vector<CommandDef>& tray_commands() {
  // Built once. The third field of an argument marks it optional, and check_text_or_null lets the
  // text setters accept null.
  static const std::vector<CommandDef> commands = {
      {"new",
       {{"options", ArgType::Object, true}, {"handler", ArgType::String, true}},
       RunsOn::Main,
       tray_new},
      {"get_by_id", {{"id", ArgType::String}}, RunsOn::Main, tray_get_by_id},
      {"remove_by_id", {{"id", ArgType::String}}, RunsOn::Main, tray_remove_by_id},
      {"set_icon", {kRid, {"icon", ArgType::Any, true}}, RunsOn::Main, tray_set_icon},
      {"set_icon_as_template",
       {kRid, {"asTemplate", ArgType::Boolean}},
       RunsOn::Main,
       tray_set_icon_as_template},
      {"set_icon_with_as_template",
       {kRid, {"icon", ArgType::Any, true}, {"asTemplate", ArgType::Boolean}},
       RunsOn::Main,
       tray_set_icon_with_as_template},
      {"set_menu", {kRid, {"menu", ArgType::Any, true}}, RunsOn::Main, tray_set_menu},
      {"set_show_menu_on_left_click",
       {kRid, {"onLeft", ArgType::Boolean}},
       RunsOn::Main,
       tray_set_show_menu_on_left_click},
      {"set_temp_dir_path",
       {kRid, {"path", ArgType::Any, true, check_text_or_null}},
       RunsOn::Main,
       tray_set_temp_dir_path},
      {"set_title",
       {kRid, {"title", ArgType::Any, true, check_text_or_null}},
       RunsOn::Main,
       tray_set_title},
      {"set_tooltip",
       {kRid, {"tooltip", ArgType::Any, true, check_text_or_null}},
       RunsOn::Main,
       tray_set_tooltip},
      {"set_visible", {kRid, {"visible", ArgType::Boolean}}, RunsOn::Main, tray_set_visible},
  };
  return commands;
}

}  // namespace

Status register_tray_service(Builder& builder) {
  // The menu store is registered here as well, because tray_new, tray_set_menu and menu_clicked
  // fetch it.
  builder.manage(std::make_shared<MenuStore>());
  builder.manage(std::make_shared<TrayStore>());
  builder.service("tray", service_from_table(tray_commands()));
  return {};
}

WindowEventHandler free_resources_of_closed_windows(WindowEventHandler next) {
  // next runs first, so other handlers still see the window's menus and icons while it is being
  // destroyed.
  return [next = std::move(next)](Window& window, WindowEvent& event) {
    if (next) next(window, event);
    if (event.kind != WindowEvent::Kind::Destroyed) return;
    App& app = window.app();
    if (auto menus = app.try_state<MenuStore>()) (*menus)->forget_window(window.label());
    // Icons are matched only by owner label, and each erased entry's TrayItem leaves the bus at
    // once.
    if (auto trays = app.try_state<TrayStore>()) {
      std::erase_if((*trays)->trays,
                    [&](const auto& entry) { return entry.second.owner == window.label(); });
    }
  };
}

bool close_tray_resource(App& app, std::string_view window, uint64_t rid) {
  auto store = app.try_state<TrayStore>();
  if (!store) return false;
  // True when at least one entry was erased, which also destroys that entry's TrayItem.
  return std::erase_if((*store)->trays, [&](const auto& entry) {
           return entry.second.rid == rid && entry.second.owner == window;
         }) > 0;
}

}  // namespace vemo::host::builtins
