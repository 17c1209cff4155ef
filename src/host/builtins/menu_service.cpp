/*
 * Implements the page's "menu" commands over MenuNode trees kept in one MenuStore that the
 * application manages. Each command opens a Ctx for the calling window, finds its nodes by
 * resource id through the store, and changes them. It then calls the store's changed so that shown
 * menus pick up the edit. New nodes are built by a NodeBuilder and handed to the store only
 * through commit, after the whole request has been checked. Popups resolve later through the
 * store's popup wait. route_page_menus lets the store claim clicks on page menus before other
 * handlers.
 */
#include "host/builtins/menu_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/json_member.h"
#include "host/builtins/json_args.h"
#include "host/builtins/menu_icon.h"
#include "host/builtins/menu_store.h"
#include "host/command_def.h"

namespace vemo::host::builtins {
namespace {

using base::member;
using nlohmann::json;
using NodePtr = std::shared_ptr<MenuNode>;

std::optional<std::string> check_rid(const json& value) {
  // 0 is refused, since it is the rid a node has before the store gives it one.
  if (is_whole(value) && value.get<uint64_t>() > 0) return std::nullopt;
  return "expected a resource id (a whole number above 0)";
}

std::optional<std::string> check_position(const json& value) {
  // 0 is a valid position, meaning the front.
  if (is_whole(value)) return std::nullopt;
  return "expected a position (a whole number from 0)";
}

std::optional<std::string> check_point(const json& value) {
  const auto* x = member(value, "x");
  const auto* y = member(value, "y");
  // Any numbers pass, including negative and fractional ones. menu_popup relies on both members
  // being present when it reads them.
  if (x && y && x->is_number() && y->is_number()) return std::nullopt;
  return "expected {x, y} in logical pixels";
}

std::optional<std::string> check_text_or_null(const json& value) {
  if (value.is_string() || value.is_null()) return std::nullopt;
  return "expected a string or null";
}

const ArgDef kRid{"rid", ArgType::Number, false, check_rid};
// kind may be left out; when it is given, resource() checks it against the node.
const ArgDef kKind{"kind", ArgType::String, true};

std::string description(const MenuNode& node) {
  return fmt::format("{} {}", kind_name(node.kind), node.rid);
}

json describe(const MenuNode& node) {
  // Produces e.g. {"rid": 5, "kind": "Submenu", "id": "file"} for the page.
  return {{"rid", node.rid}, {"kind", kind_name(node.kind)}, {"id", node.id}};
}

// The call's context: the application, the calling window and its store.
struct Ctx {
  // A reference to the call, so a Ctx must not outlive the command it was made for.
  const CommandCall& call;
  std::shared_ptr<MenuStore> store;

  App& app() const { return call.app(); }
  const std::string& window() const { return call.window_label(); }
};

Result<Ctx> context(const CommandCall& call) {
  return Ctx{call, VEMO_TRY(menu_store(call.app()))};
}

// The resource named by `rid`, checked against an optional `kind` the page says it is.
Result<NodePtr> resource(const Ctx& ctx, const json& rid, const json* kind) {
  // find searches only the calling window's resources. The kind check runs only when `kind` is a
  // string, e.g. rid 5 holding a MenuItem with kind "Submenu" fails as "resource 5 is a MenuItem,
  // not a Submenu".
  NodePtr node = VEMO_TRY(ctx.store->find(ctx.app(), ctx.window(), rid.get<uint64_t>()));
  if (kind && kind->is_string() && kind->get_ref<const std::string&>() != kind_name(node->kind)) {
    return fail(fmt::format("resource {} is a {}, not a {}", node->rid, kind_name(node->kind),
                            kind->get_ref<const std::string&>()));
  }
  return node;
}

Result<NodePtr> target(const Ctx& ctx) {
  return resource(ctx, ctx.call.value("rid"), ctx.call.optional("kind"));
}

Result<NodePtr> container(const Ctx& ctx) {
  NodePtr node = VEMO_TRY(target(ctx));
  if (!node->holds_items()) {
    return fail(
        fmt::format("{} holds no items; only a Menu or a Submenu does", description(*node)));
  }
  return node;
}

// --- building nodes from the page's options ---

class NodeBuilder {
 public:
  // The builder keeps a reference to ctx and lives only within one command.
  explicit NodeBuilder(const Ctx& ctx) : ctx_(ctx) {}

  // Children are built inside this call, before the node itself is pushed to fresh_, so fresh_
  // lists them ahead of their parent. Options that do not apply to the kind, such as `checked` on
  // a MenuItem, are ignored rather than refused.
  Result<NodePtr> build(MenuKind kind, const json& options, int depth) {
    if (depth > kMaxMenuDepth) {
      return fail(fmt::format("menus nest deeper than {} levels", kMaxMenuDepth));
    }
    if (!options.is_object()) return fail("menu options must be an object");
    auto node = std::make_shared<MenuNode>();
    node->kind = kind;
    node->id = VEMO_TRY(text_option(options, "id"));
    node->text = VEMO_TRY(text_option(options, "text"));
    if (const auto* enabled = member(options, "enabled"); enabled && !enabled->is_null()) {
      if (!enabled->is_boolean()) return fail("menu option `enabled` must be a boolean");
      node->enabled = enabled->get<bool>();
    }
    if (kind == MenuKind::CheckMenuItem) {
      if (const auto* checked = member(options, "checked"); checked && !checked->is_null()) {
        if (!checked->is_boolean()) return fail("menu option `checked` must be a boolean");
        node->checked = checked->get<bool>();
      }
    }
    if (kind == MenuKind::MenuItem || kind == MenuKind::CheckMenuItem ||
        kind == MenuKind::IconMenuItem) {
      if (const auto* accelerator = member(options, "accelerator");
          accelerator && !accelerator->is_null()) {
        // The text is checked by parse_accelerator but stored as written.
        node->accelerator = VEMO_TRY(accelerator_value(*accelerator));
      }
    }
    if (kind == MenuKind::IconMenuItem) {
      if (const auto* icon = member(options, "icon"); icon && !icon->is_null()) {
        node->icon = VEMO_TRY(icon_from_arg(*icon));
      }
    }
    if (kind == MenuKind::Predefined) {
      const auto* item = member(options, "item");
      if (!item || !item->is_string()) {
        return fail("a Predefined item needs `item`, the name of the ready-made entry");
      }
      // "Separator" succeeds here with `predefined` left empty, which makes the node a separator.
      if (!predefined_from_name(item->get_ref<const std::string&>(), node->predefined)) {
        return fail(
            fmt::format("unknown predefined item `{}`", item->get_ref<const std::string&>()));
      }
    }
    if (node->holds_items()) {
      if (const auto* items = member(options, "items"); items && !items->is_null()) {
        // Items are read one level deeper than this node.
        node->items = VEMO_TRY(entries(*items, *node, depth + 1));
      }
    }
    fresh_.push_back(node);
    return node;
  }

  // Each entry: an existing resource (its id, or [id, kind]) or the options of a new item.
  Result<std::vector<NodePtr>> entries(const json& items, const MenuNode& parent, int depth) {
    // A single entry is wrapped into a one-element list, so items: 7 means [7].
    const json list = items.is_array() ? items : json::array({items});
    std::vector<NodePtr> nodes;
    for (const auto& entry : list) {
      NodePtr node;
      if (entry.is_number()) {
        if (auto bad = check_rid(entry)) return fail(*bad);
        // A bare rid is taken with no kind check.
        node = VEMO_TRY(resource(ctx_, entry, nullptr));
      } else if (entry.is_array()) {
        if (entry.empty() || check_rid(entry[0])) return fail("an item reference is [rid, kind]");
        node = VEMO_TRY(resource(ctx_, entry[0], entry.size() > 1 ? &entry[1] : nullptr));
      } else if (entry.is_object()) {
        // depth is not raised here, because the caller has already passed the child level.
        node = VEMO_TRY(build(VEMO_TRY(inferred_kind(entry)), entry, depth));
      } else {
        return fail("a menu item is a resource id, [rid, kind] or an object of options");
      }
      if (node->kind == MenuKind::Menu) {
        return fail("a Menu cannot be an item of another menu; use a Submenu");
      }
      // This refuses cycles: appending Submenu A into its own child B fails, because A contains B.
      // The same node may still appear twice in one menu.
      if (contains(*node, parent)) return fail("a menu cannot hold itself");
      nodes.push_back(std::move(node));
    }
    return nodes;
  }

  // Hands every node made to the store; nothing is kept when the whole call fails. `handed` is
  // the node whose id the page gets back (a `new`): the page holds it; the rest are held only by
  // the menus they were made in.
  Status commit(const NodePtr& handed = nullptr) {
    // A node not yet added still has rid 0, so on a failure only the nodes that already got an id
    // are discarded.
    for (auto& node : fresh_) {
      auto added = ctx_.store->add(ctx_.app(), ctx_.window(), node, node == handed);
      if (!added) {
        for (auto& done : fresh_) {
          if (done->rid) ctx_.store->discard(ctx_.window(), done->rid);
        }
        return fail(added.error());
      }
    }
    return {};
  }

  void set_handler(const NodePtr& node, Channel channel) { node->handler = std::move(channel); }

 private:
  static Result<std::string> text_option(const json& options, std::string_view key) {
    const auto* value = member(options, key);
    if (!value || value->is_null()) return std::string();
    if (!value->is_string()) return fail(fmt::format("menu option `{}` must be a string", key));
    return value->get<std::string>();
  }

  static Result<MenuKind> inferred_kind(const json& entry) {
    if (const auto* kind = member(entry, "kind"); kind && !kind->is_null()) {
      if (!kind->is_string()) return fail("menu option `kind` must be a string");
      // An explicit kind always wins over the guesses below.
      return kind_of(kind->get_ref<const std::string&>());
    }
    // The order decides mixed options: {"items": [], "checked": true} is a Submenu, and {"text":
    // "Save", "checked": true} is a CheckMenuItem.
    if (member(entry, "items")) return MenuKind::Submenu;
    if (member(entry, "item")) return MenuKind::Predefined;
    if (member(entry, "checked")) return MenuKind::CheckMenuItem;
    if (member(entry, "icon")) return MenuKind::IconMenuItem;
    return MenuKind::MenuItem;
  }

  const Ctx& ctx_;
  std::vector<NodePtr> fresh_;

 public:
  static Result<MenuKind> kind_of(const std::string& name) {
    auto kind = kind_from_name(name);
    if (!kind) {
      return fail(
          fmt::format("unknown menu kind `{}`; expected Menu, Submenu, MenuItem, CheckMenuItem, "
                      "IconMenuItem or Predefined",
                      name));
    }
    return *kind;
  }

  static Result<std::string> accelerator_value(const json& value) {
    if (!value.is_string()) return fail("an accelerator must be a string such as \"CmdOrCtrl+N\"");
    const auto& text = value.get_ref<const std::string&>();
    if (auto parsed = parse_accelerator(text); !parsed) return fail(parsed.error());
    return text;
  }
};

// --- commands ---

CommandResult menu_new(const CommandCall& call) {
  auto ctx = VEMO_TRY(context(call));
  const MenuKind kind = VEMO_TRY(NodeBuilder::kind_of(call.string("kind")));
  const json* options = call.optional("options");
  NodeBuilder builder(ctx);
  // Missing options become an empty object, so the node gets the defaults: enabled, unchecked, no
  // text.
  NodePtr node = VEMO_TRY(builder.build(kind, options ? *options : json::object(), 1));
  if (const json* handler = call.optional("handler")) {
    // The handler channel is bound to the calling window's webview, and it is attached before
    // commit.
    auto window = call.window();
    if (!window) return fail("the calling window is gone");
    builder.set_handler(node,
                        VEMO_TRY(Channel::from_arg(call.app(), window->webview_label(), *handler)));
  }
  // Passing the node marks it as held by the page; its children are held only by it.
  VEMO_TRY(builder.commit(node));
  return json{{"rid", node->rid}, {"id", node->id}};
}

enum class Where { Front, Back, At };

CommandResult add_items(const CommandCall& call, Where where) {
  auto ctx = VEMO_TRY(context(call));
  NodePtr menu = VEMO_TRY(container(ctx));
  // Front inserts at 0 and Back at the end; At takes the given position, which may equal the item
  // count.
  size_t position = where == Where::Front ? 0 : menu->items.size();
  if (where == Where::At) {
    position = call.value("position").get<size_t>();
    // With 3 items, position 3 appends and 4 fails.
    if (position > menu->items.size()) {
      return fail(fmt::format("position {} is beyond the {} items of {}", position,
                              menu->items.size(), description(*menu)));
    }
  }
  NodeBuilder builder(ctx);
  // Depth is counted from the menu being changed, not from its root. to_host_menu checks the full
  // depth when the menu is shown.
  auto nodes = VEMO_TRY(builder.entries(call.value("items"), *menu, 2));
  // Commit happens before the insert, so a failure leaves the menu's items unchanged.
  VEMO_TRY(builder.commit());
  menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(position), nodes.begin(),
                     nodes.end());
  ctx.store->changed(call.app());
  return nullptr;
}

CommandResult menu_append(const CommandCall& call) {
  return add_items(call, Where::Back);
}
CommandResult menu_prepend(const CommandCall& call) {
  return add_items(call, Where::Front);
}
CommandResult menu_insert(const CommandCall& call) {
  return add_items(call, Where::At);
}

CommandResult menu_remove(const CommandCall& call) {
  auto ctx = VEMO_TRY(context(call));
  NodePtr menu = VEMO_TRY(container(ctx));
  const json& item = call.value("item");
  // An [rid, kind] item is accepted, but only its rid is used here; the kind is not checked.
  const json& rid = item.is_array() && !item.empty() ? item[0] : item;
  if (auto bad = check_rid(rid)) return fail("invalid `item`: " + *bad);
  // Only the first match is removed when the same node appears more than once.
  auto it = std::ranges::find_if(menu->items,
                                 [&](const NodePtr& n) { return n->rid == rid.get<uint64_t>(); });
  if (it == menu->items.end()) {
    return fail(fmt::format("{} holds no item {}", description(*menu), rid.get<uint64_t>()));
  }
  // The page named it, so it is the page's now: it stays when its last menu closes.
  ctx.store->give_to_page(**it);
  menu->items.erase(it);
  ctx.store->changed(call.app());
  return nullptr;
}

CommandResult menu_remove_at(const CommandCall& call) {
  auto ctx = VEMO_TRY(context(call));
  NodePtr menu = VEMO_TRY(container(ctx));
  const size_t position = call.value("position").get<size_t>();
  // Unlike insert, a position past the end is not an error; nothing is removed and the answer is
  // null.
  if (position >= menu->items.size()) return nullptr;
  NodePtr removed = menu->items[position];
  // Its id goes back to the page, which may put it elsewhere: the page holds it from now on.
  ctx.store->give_to_page(*removed);
  menu->items.erase(menu->items.begin() + static_cast<std::ptrdiff_t>(position));
  ctx.store->changed(call.app());
  return describe(*removed);
}

CommandResult menu_items(const CommandCall& call) {
  auto ctx = VEMO_TRY(context(call));
  NodePtr menu = VEMO_TRY(container(ctx));
  json list = json::array();
  // Only the direct children are listed, not deeper levels.
  for (const auto& item : menu->items) list.push_back(describe(*item));
  return list;
}

// Each level's direct children are checked before descending into any of them, and the search
// gives up past kMaxMenuDepth.
const MenuNode* find_by_id(const MenuNode& menu, const std::string& id, int depth) {
  if (depth > kMaxMenuDepth) return nullptr;
  for (const auto& item : menu.items) {
    if (item->id == id) return item.get();
  }
  for (const auto& item : menu.items) {
    if (const MenuNode* found = find_by_id(*item, id, depth + 1)) return found;
  }
  return nullptr;
}

CommandResult menu_get(const CommandCall& call) {
  auto ctx = VEMO_TRY(context(call));
  NodePtr menu = VEMO_TRY(container(ctx));
  const MenuNode* found = find_by_id(*menu, call.string("id"), 1);
  return found ? describe(*found) : json(nullptr);
}

void menu_popup(const CommandCall& call, const Responder& responder) {
  // Failures before the menu is shown reject the promise at once through the check at the end of
  // this function.
  auto run = [&]() -> Status {
    auto ctx = VEMO_TRY(context(call));
    NodePtr menu = VEMO_TRY(container(ctx));
    const json* label = call.optional("window");
    if (label && !label->is_string()) return fail("invalid args `window`: expected a label");
    auto window =
        call.app().window(label ? label->get_ref<const std::string&>() : call.window_label());
    if (!window) return fail("no window with that label");
    std::optional<Point> at;
    if (const json* point = call.optional("at")) {
      // check_point has already made sure x and y exist and are numbers.
      at = Point{(*point)["x"].get<double>(), (*point)["y"].get<double>()};
    }
    Menu native = VEMO_TRY(to_host_menu(*menu));
    // The wait records which item is chosen while the popup is open.
    auto wait = ctx.store->begin_popup(ctx.window());
    call.app().show_context_menu(
        *window, std::move(native), at, [store = ctx.store, wait, responder](Status shown) {
          store->end_popup(wait);
          if (!shown) return responder.reject(shown.error());
          responder.resolve(wait->chosen ? json(*wait->chosen) : json(nullptr));
        });
    return {};
  };
  if (auto started = run(); !started) responder.reject(started.error());
}

// The menus most programs start from; every entry is a resource the page may change.
CommandResult menu_create_default(const CommandCall& call) {
  auto ctx = VEMO_TRY(context(call));
  auto predefined = [](const char* name) { return json{{"kind", "Predefined"}, {"item", name}}; };
  // The same separator options are reused, but each use builds a distinct node.
  const json separator = predefined("Separator");
  const json options{
      {"items",
       json::array({
           {{"kind", "Submenu"},
            {"text", call.app().config().product_name},
            {"items", json::array({predefined("About"), separator, predefined("Hide"),
                                   predefined("HideOthers"), separator, predefined("Quit")})}},
           {{"kind", "Submenu"},
            {"text", "Edit"},
            {"items",
             json::array({predefined("Undo"), predefined("Redo"), separator, predefined("Cut"),
                          predefined("Copy"), predefined("Paste"), predefined("SelectAll")})}},
           {{"kind", "Submenu"},
            {"text", "View"},
            {"items", json::array({predefined("Fullscreen")})}},
           {{"kind", "Submenu"},
            {"text", "Window"},
            {"items", json::array({predefined("Minimize"), predefined("Maximize"), separator,
                                   predefined("CloseWindow")})}},
       })}};
  NodeBuilder builder(ctx);
  NodePtr node = VEMO_TRY(builder.build(MenuKind::Menu, options, 1));
  // Only the top Menu is handed to the page; its submenus and items are held by their menus.
  VEMO_TRY(builder.commit(node));
  return json{{"rid", node->rid}, {"id", node->id}};
}

Result<json> install_bar(const Ctx& ctx) {
  NodePtr menu = VEMO_TRY(target(ctx));
  if (menu->kind != MenuKind::Menu) {
    return fail(fmt::format("{} cannot be a menu bar; only a Menu can", description(*menu)));
  }
  // set_bar answers with the bar it replaced, if any, which is described back to the page;
  // otherwise the answer is null.
  NodePtr previous = VEMO_TRY(ctx.store->set_bar(ctx.app(), menu));
  return previous ? describe(*previous) : json(nullptr);
}

CommandResult menu_set_as_app_menu(const CommandCall& call) {
  return install_bar(VEMO_TRY(context(call)));
}

// GTK shows the application's menu bar in every window it has; with one window the two bars are
// the same, and the window named must exist.
CommandResult menu_set_as_window_menu(const CommandCall& call) {
  auto ctx = VEMO_TRY(context(call));
  const json* label = call.optional("window");
  if (label && !label->is_string()) return fail("invalid args `window`: expected a label");
  // The window is only checked to exist; the bar is installed for the whole application.
  if (!call.app().window(label ? label->get_ref<const std::string&>() : call.window_label())) {
    return fail("no window with that label");
  }
  return install_bar(ctx);
}

CommandResult macos_only(const CommandCall& call) {
  const std::string_view name = call.command();
  // The command name is cut after its '|', so "menu|set_as_help_menu_for_nsapp" reports
  // "set_as_help_menu_for_nsapp". A name with no '|' is used whole.
  return fail(fmt::format("menu|{} is not supported on this platform: it exists on macOS only",
                          name.substr(name.find('|') + 1)));
}

Result<NodePtr> text_target(const Ctx& ctx) {
  NodePtr node = VEMO_TRY(target(ctx));
  // Predefined items other than separators do have text, so they pass this check.
  if (node->kind == MenuKind::Menu || node->is_separator()) {
    return fail(fmt::format("{} has no text", description(*node)));
  }
  return node;
}

CommandResult menu_text(const CommandCall& call) {
  auto ctx = VEMO_TRY(context(call));
  NodePtr node = VEMO_TRY(text_target(ctx));
  return node_text(*node, call.app().config().product_name);
}

CommandResult menu_set_text(const CommandCall& call) {
  auto ctx = VEMO_TRY(context(call));
  NodePtr node = VEMO_TRY(text_target(ctx));
  // Setting "" on a Predefined item brings back its standard title.
  node->text = call.string("text");
  ctx.store->changed(call.app());
  return nullptr;
}

Result<NodePtr> enable_target(const Ctx& ctx) {
  NodePtr node = VEMO_TRY(target(ctx));
  // A Submenu can be enabled or disabled; a Menu and any Predefined item cannot.
  if (node->kind == MenuKind::Menu || node->kind == MenuKind::Predefined) {
    return fail(fmt::format("{} cannot be enabled or disabled", description(*node)));
  }
  return node;
}

CommandResult menu_is_enabled(const CommandCall& call) {
  auto ctx = VEMO_TRY(context(call));
  return VEMO_TRY(enable_target(ctx))->enabled;
}

CommandResult menu_set_enabled(const CommandCall& call) {
  auto ctx = VEMO_TRY(context(call));
  VEMO_TRY(enable_target(ctx))->enabled = call.boolean("enabled");
  ctx.store->changed(call.app());
  return nullptr;
}

Result<NodePtr> check_target(const Ctx& ctx) {
  NodePtr node = VEMO_TRY(target(ctx));
  if (node->kind != MenuKind::CheckMenuItem) {
    return fail(fmt::format("{} has no check mark; only a CheckMenuItem has", description(*node)));
  }
  return node;
}

CommandResult menu_is_checked(const CommandCall& call) {
  auto ctx = VEMO_TRY(context(call));
  return VEMO_TRY(check_target(ctx))->checked;
}

CommandResult menu_set_checked(const CommandCall& call) {
  auto ctx = VEMO_TRY(context(call));
  VEMO_TRY(check_target(ctx))->checked = call.boolean("checked");
  ctx.store->changed(call.app());
  return nullptr;
}

CommandResult menu_set_accelerator(const CommandCall& call) {
  auto ctx = VEMO_TRY(context(call));
  NodePtr node = VEMO_TRY(target(ctx));
  if (node->kind != MenuKind::MenuItem && node->kind != MenuKind::CheckMenuItem &&
      node->kind != MenuKind::IconMenuItem) {
    return fail(fmt::format("{} takes no accelerator", description(*node)));
  }
  const json* accelerator = call.optional("accelerator");
  // Leaving `accelerator` out removes the item's accelerator.
  node->accelerator = std::nullopt;
  if (accelerator) node->accelerator = VEMO_TRY(NodeBuilder::accelerator_value(*accelerator));
  ctx.store->changed(call.app());
  return nullptr;
}

CommandResult menu_set_icon(const CommandCall& call) {
  auto ctx = VEMO_TRY(context(call));
  NodePtr node = VEMO_TRY(target(ctx));
  if (node->kind != MenuKind::IconMenuItem) {
    return fail(fmt::format("{} has no icon; only an IconMenuItem has", description(*node)));
  }
  const json* icon = call.optional("icon");
  std::optional<MenuIcon> next;
  // The icon is decoded into `next` first, so a failed decode leaves the old icon in place.
  if (icon) next = VEMO_TRY(icon_from_arg(*icon));
  node->icon = std::move(next);
  ctx.store->changed(call.app());
  return nullptr;
}

const std::vector<CommandDef>& menu_commands() {
  // The table is built once, on first use.
  static const std::vector<CommandDef> commands = {
      {"new",
       {{"kind", ArgType::String},
        {"options", ArgType::Object, true},
        {"handler", ArgType::String, true}},
       RunsOn::Main,
       menu_new},
      {"append", {kRid, kKind, {"items", ArgType::Any}}, RunsOn::Main, menu_append},
      {"prepend", {kRid, kKind, {"items", ArgType::Any}}, RunsOn::Main, menu_prepend},
      {"insert",
       {kRid, kKind, {"items", ArgType::Any}, {"position", ArgType::Number, false, check_position}},
       RunsOn::Main,
       menu_insert},
      {"remove", {kRid, kKind, {"item", ArgType::Any}}, RunsOn::Main, menu_remove},
      {"remove_at",
       {kRid, kKind, {"position", ArgType::Number, false, check_position}},
       RunsOn::Main,
       menu_remove_at},
      {"items", {kRid, kKind}, RunsOn::Main, menu_items},
      {"get", {kRid, kKind, {"id", ArgType::String}}, RunsOn::Main, menu_get},
      {"popup",
       {kRid, kKind, {"window", ArgType::String, true}, {"at", ArgType::Object, true, check_point}},
       RunsOn::Deferred,
       nullptr,
       menu_popup},
      {"create_default", {}, RunsOn::Main, menu_create_default},
      {"set_as_app_menu", {kRid, kKind}, RunsOn::Main, menu_set_as_app_menu},
      {"set_as_window_menu",
       {kRid, kKind, {"window", ArgType::String, true}},
       RunsOn::Main,
       menu_set_as_window_menu},
      {"set_as_windows_menu_for_nsapp", {}, RunsOn::Main, macos_only},
      {"set_as_help_menu_for_nsapp", {}, RunsOn::Main, macos_only},
      {"text", {kRid, kKind}, RunsOn::Main, menu_text},
      {"set_text", {kRid, kKind, {"text", ArgType::String}}, RunsOn::Main, menu_set_text},
      {"is_enabled", {kRid, kKind}, RunsOn::Main, menu_is_enabled},
      {"set_enabled", {kRid, kKind, {"enabled", ArgType::Boolean}}, RunsOn::Main, menu_set_enabled},
      {"is_checked", {kRid, kKind}, RunsOn::Main, menu_is_checked},
      {"set_checked", {kRid, kKind, {"checked", ArgType::Boolean}}, RunsOn::Main, menu_set_checked},
      {"set_accelerator",
       {kRid, kKind, {"accelerator", ArgType::Any, true, check_text_or_null}},
       RunsOn::Main,
       menu_set_accelerator},
      {"set_icon", {kRid, kKind, {"icon", ArgType::Any, true}}, RunsOn::Main, menu_set_icon},
  };
  return commands;
}

}  // namespace

Status register_menu_service(Builder& builder) {
  // A single store is shared by every window, and each command reaches it through menu_store(app).
  builder.manage(std::make_shared<MenuStore>());
  builder.service("menu", service_from_table(menu_commands()));
  return {};
}

MenuEventHandler route_page_menus(MenuEventHandler next) {
  return [next = std::move(next)](App& app, const std::string& id) {
    // Ids the store claims stop here. Everything else, including the case where the store cannot
    // be found, goes to `next`, which may be empty.
    if (auto store = menu_store(app); store && (*store)->item_chosen(app, id)) return;
    if (next) next(app, id);
  };
}

bool close_menu_resource(App& app, std::string_view window, uint64_t rid) {
  auto store = menu_store(app);
  // False when there is no store or the store's close declines.
  return store && (*store)->close(window, rid);
}

}  // namespace vemo::host::builtins
