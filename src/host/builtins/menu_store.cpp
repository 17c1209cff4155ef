/*
 * Keeps each window's page-built menu nodes in a table keyed by resource id and decides when a
 * node stops being a resource. A node stays while the page holds it, while a ShownMenu shows it,
 * or while a kept node reaches it; sweep drops everything else after a close or a release.
 * Whenever table() runs, it first prunes the tables of windows that have closed or whose label now
 * names another window. A native click arrives in item_chosen as an owner and rid, and activate
 * flips check items, records the choice for a waiting popup, and sends the payload to the item's
 * handler and its page.
 */
#include "host/builtins/menu_store.h"

#include <fmt/format.h>

#include <unordered_set>

#include "host/app.h"

namespace vemo::host::builtins {

// An entry is pruned when the app has no window by its label, or when that label now names a
// different window than the one recorded. A window's table is created on first use, so a new label
// starts with an empty table.
MenuStore::Table& MenuStore::table(App& app, std::string_view window) {
  std::erase_if(windows_, [&](const auto& entry) {
    auto current = app.window(entry.first);
    return !current || current != entry.second.window.lock();
  });
  auto it = windows_.find(window);
  if (it == windows_.end()) {
    it = windows_.emplace(std::string(window), WindowTable{app.window(window), {}}).first;
  }
  return it->second.nodes;
}

Result<std::shared_ptr<MenuNode>> MenuStore::add(App& app, const std::string& window,
                                                 std::shared_ptr<MenuNode> node, bool page_holds) {
  Table& resources = table(app, window);
  // The limit counts every node in the table, including items kept only through a menu. With 10000
  // held, the next add fails before any id is spent.
  if (resources.size() >= kMaxMenuResources) {
    return fail(fmt::format("a window may hold at most {} menu resources; close some first",
                            kMaxMenuResources));
  }
  // Ids come from a counter shared with other resources, so one window's ids need not be
  // consecutive. A node with no page id takes its rid as text: rid 42 gives id "42".
  node->rid = next_resource_id();
  node->owner = window;
  if (node->id.empty()) node->id = fmt::format("{}", node->rid);
  resources.emplace(node->rid, Held{node, page_holds});
  return node;
}

// Going through table() also prunes closed windows. Only this window's table is searched, so
// another window's rid fails.
Result<std::shared_ptr<MenuNode>> MenuStore::find(App& app, std::string_view window, uint64_t rid) {
  Table& resources = table(app, window);
  auto it = resources.find(rid);
  if (it == resources.end()) return fail(fmt::format("no menu resource with id {}", rid));
  return it->second.node;
}

// Depth-first in item order, returning the first match. The menu's own items are depth 1, and
// anything nested deeper than kMaxMenuDepth is not searched.
MenuNode* MenuStore::find_in(MenuNode& menu, uint64_t rid, int depth) {
  if (depth > kMaxMenuDepth) return nullptr;
  for (const auto& item : menu.items) {
    if (item->rid == rid) return item.get();
    if (MenuNode* found = find_in(*item, rid, depth + 1)) return found;
  }
  return nullptr;
}

// Clearing by_page does not drop the node by itself. The sweep keeps it while a ShownMenu counts
// it or a kept menu lists it. Otherwise it goes, along with the items only it reached. This path
// bypasses table(), so no windows are pruned.
bool MenuStore::close(std::string_view window, uint64_t rid) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  auto entry = it->second.nodes.find(rid);
  if (entry == it->second.nodes.end()) return false;
  entry->second.by_page = false;
  sweep(it->second.nodes);
  return true;
}

// Erases the entry directly, whatever its by_page flag and shown count, and runs no sweep.
void MenuStore::discard(std::string_view window, uint64_t rid) {
  if (auto it = windows_.find(window); it != windows_.end()) it->second.nodes.erase(rid);
}

void MenuStore::give_to_page(const MenuNode& node) {
  if (Held* entry = held(node)) entry->by_page = true;
}

size_t MenuStore::count(std::string_view window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? 0 : it->second.nodes.size();
}

// Returns nullptr once the owner's table is pruned or the entry is erased. Callers' marks and
// counts then do nothing.
MenuStore::Held* MenuStore::held(const MenuNode& node) {
  auto window = windows_.find(node.owner);
  if (window == windows_.end()) return nullptr;
  auto it = window->second.nodes.find(node.rid);
  // Another node of that id would be a later window's under the same label: not this one.
  return it != window->second.nodes.end() && it->second.node.get() == &node ? &it->second : nullptr;
}

// Marks from what the page and the ShownMenus keep, then drops the rest. Menus hold no cycles
// (a menu never holds itself), and each node is walked once however many menus share it.
void MenuStore::sweep(Table& nodes) {
  std::unordered_set<const MenuNode*> kept;
  std::vector<const MenuNode*> pending;
  for (const auto& [rid, entry] : nodes) {
    // Roots are the nodes the page still holds or something shows. A submenu the page closed but
    // that a held menu still lists is not a root, yet it survives because it is reached from its
    // parent.
    if (entry.by_page || entry.shown > 0) pending.push_back(entry.node.get());
  }
  while (!pending.empty()) {
    const MenuNode* node = pending.back();
    pending.pop_back();
    if (!kept.insert(node).second) continue;
    for (const auto& item : node->items) pending.push_back(item.get());
  }
  // Matches by node pointer rather than rid, so an entry is kept only if its own node object was
  // reached.
  std::erase_if(nodes, [&](const auto& entry) { return !kept.contains(entry.second.node.get()); });
}

ShownMenu::ShownMenu(const std::shared_ptr<MenuStore>& store, std::shared_ptr<MenuNode> menu)
    : store_(store), menu_(std::move(menu)) {
  // Nothing is counted without a store, without a menu, or without a table entry for the menu;
  // release then finds nothing to take back.
  if (MenuStore::Held* entry = store && menu_ ? store->held(*menu_) : nullptr) ++entry->shown;
}

// This object's own count is released before it takes over `other`'s. Assigning a new bar
// therefore lowers the old menu's count and may sweep it. The moved-from `other` is left empty, so
// its destructor releases nothing.
ShownMenu& ShownMenu::operator=(ShownMenu&& other) noexcept {
  if (this != &other) {
    release();
    store_ = std::move(other.store_);
    menu_ = std::move(other.menu_);
  }
  return *this;
}

void ShownMenu::release() {
  // Taking menu_ out first means a second release, such as the destructor after a move-assignment,
  // returns at once.
  auto menu = std::move(menu_);
  auto store = store_.lock();
  if (!menu || !store) return;
  MenuStore::Held* entry = store->held(*menu);
  if (!entry || entry->shown == 0) return;
  --entry->shown;
  // What the page closed while it was shown goes now.
  if (auto window = store->windows_.find(menu->owner); window != store->windows_.end()) {
    // The sweep covers the owner's whole table, so unreached items of the released menu go too.
    MenuStore::sweep(window->second.nodes);
  }
}

Result<std::shared_ptr<MenuNode>> MenuStore::set_bar(App& app, std::shared_ptr<MenuNode> menu) {
  // If building or installing fails, nothing has changed yet: bar_ and its count stay as they
  // were.
  auto built = VEMO_TRY(to_host_menu(*menu));
  if (auto installed = app.set_menu(std::move(built)); !installed) {
    return fail(installed.error());
  }
  // The previous menu is read before the assignment releases its count. The sweep may then drop it
  // from the table while the returned pointer keeps the object alive.
  std::shared_ptr<MenuNode> previous = bar_.get();
  bar_ = ShownMenu(self_.lock(), std::move(menu));
  return previous;
}

void MenuStore::changed(App& app) {
  for (const auto& watcher : watchers_) watcher(app);
  // Watchers hear every change. The pending flag folds several changes made before the loop runs
  // into one rebuild.
  if (!bar_ || bar_refresh_pending_) return;
  // Rebuilt from the loop, not here: a click on the bar itself lands here while GTK is still
  // inside the action being clicked, which a rebuild would remove.
  bar_refresh_pending_ = true;
  // The weak capture lets a callback that runs after the store is gone do nothing.
  app.run_after(std::chrono::milliseconds(0), [store = self_](App& app) {
    auto alive = store.lock();
    if (!alive) return;
    alive->bar_refresh_pending_ = false;
    // A change that cannot be shown (too deep) leaves the bar as it was.
    if (!alive->bar_) return;
    if (auto built = to_host_menu(*alive->bar_.get())) (void)app.set_menu(std::move(*built));
  });
}

bool MenuStore::item_chosen(App& app, std::string_view native) {
  auto ref = parse_native_id(native);
  // An id that does not parse returns false, so other handlers can take it.
  if (!ref) return false;
  // Taken without pruning: a choice never creates a window's table.
  auto window = windows_.find(ref->owner);
  // An id that parses is answered true even when its window or node is gone, so that click stops
  // here.
  if (window == windows_.end()) return true;
  auto it = window->second.nodes.find(ref->rid);
  if (it != window->second.nodes.end()) activate(app, *it->second.node);
  return true;
}

void MenuStore::activate(App& app, MenuNode& node) {
  // The flip happens before the payload is built, so "checked" carries the new state.
  if (node.kind == MenuKind::CheckMenuItem) {
    node.checked = !node.checked;
    changed(app);
  }
  // Only the first choice made in the popup's own window is recorded.
  if (popup_ && popup_->window == node.owner && !popup_->chosen) popup_->chosen = node.id;
  nlohmann::json payload = click_payload(node);
  if (node.handler) node.handler->send(payload);
  app.emit_to(node.owner, kMenuEvent, payload);
}

// One popup waits at a time. A new wait replaces popup_, and the earlier wait keeps what it
// recorded but hears no more choices.
std::shared_ptr<MenuStore::PopupWait> MenuStore::begin_popup(std::string window) {
  popup_ = std::make_shared<PopupWait>(PopupWait{std::move(window), std::nullopt});
  return popup_;
}

// Comparing pointers means ending an older wait after a newer one began leaves the newer one in
// place.
void MenuStore::end_popup(const std::shared_ptr<PopupWait>& wait) {
  if (popup_ == wait) popup_.reset();
}

Result<std::shared_ptr<MenuStore>> menu_store(App& app) {
  auto store = app.try_state<MenuStore>();
  if (!store) return fail("the menu service is not registered");
  (*store)->self_ = *store;
  return *store;
}

nlohmann::json click_payload(const MenuNode& node) {
  nlohmann::json payload{{"id", node.id}, {"rid", node.rid}};
  if (node.kind == MenuKind::CheckMenuItem) payload["checked"] = node.checked;
  return payload;
}

}  // namespace vemo::host::builtins
