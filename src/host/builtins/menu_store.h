#pragma once
// The page-built menus of every window, by resource id, and what the host does when one of their
// items is chosen. Kept as application state; used on the main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/builtins/menu_node.h"
#include "host/builtins/resources.h"

namespace vemo::host {
class App;
class Window;
}  // namespace vemo::host

namespace vemo::host::builtins {

// Event every click on a page-built menu item reaches its window's page with:
// {"id": <the item's id>, "rid": <its resource id>, "checked": <check items only>}.
inline constexpr std::string_view kMenuEvent = "vemo://menu-item";

// The most menu resources one window may hold at once: a page that leaks them meets an error
// long before the program's memory does.
inline constexpr size_t kMaxMenuResources = 10000;

class MenuStore;

// Keeps a menu, and every node it holds, a resource while something besides the page shows it (a
// status icon, the menu bar): the page closing the menu does not pull it from under what shows
// it, and once nothing does, what the page no longer holds goes. Move-only; main thread only.
class ShownMenu {
 public:
  ShownMenu() = default;
  ShownMenu(const std::shared_ptr<MenuStore>& store, std::shared_ptr<MenuNode> menu);
  ~ShownMenu() { release(); }
  ShownMenu(ShownMenu&& other) noexcept
      : store_(std::move(other.store_)), menu_(std::move(other.menu_)) {}
  ShownMenu& operator=(ShownMenu&& other) noexcept;
  ShownMenu(const ShownMenu&) = delete;
  ShownMenu& operator=(const ShownMenu&) = delete;

  const std::shared_ptr<MenuNode>& get() const { return menu_; }
  explicit operator bool() const { return menu_ != nullptr; }

 private:
  void release();
  std::weak_ptr<MenuStore> store_;
  std::shared_ptr<MenuNode> menu_;
};

// Who keeps a node a resource: the page, from `new` until it closes the node; every live menu
// that holds it (items made inside another node's `items` are held only so); the menu bar and
// status icons showing it. A node nothing keeps goes at once, so a page that makes and closes
// menus in a loop never fills its window's table.
class MenuStore {
 public:
  // Takes `node` in for `window`, giving it the next resource id (and, without a page id, an id
  // made from it). `page_holds`: the page was handed its id by `new`.
  [[nodiscard]] Result<std::shared_ptr<MenuNode>> add(App& app, const std::string& window,
                                                      std::shared_ptr<MenuNode> node,
                                                      bool page_holds);
  // The node `rid` of `window`; another window's resources are not found.
  [[nodiscard]] Result<std::shared_ptr<MenuNode>> find(App& app, std::string_view window,
                                                       uint64_t rid);
  // The window `label` is gone: its resources go with it.
  void forget_window(std::string_view label) {
    if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
  }
  // The page lets go of `rid` of `window`: it goes, with every node below it that nothing else
  // keeps; while a live menu, the bar or a status icon still holds it, it stays, id and all.
  // False when the window has no such resource.
  bool close(std::string_view window, uint64_t rid);
  // Takes back nodes a failed call had made, whoever holds them (nobody yet).
  void discard(std::string_view window, uint64_t rid);
  // `node` was taken out of a menu and its id handed to the page, which now keeps it.
  void give_to_page(const MenuNode& node);
  // How many resources `window` holds.
  size_t count(std::string_view window) const;

  // A fresh resource id, from the counter every kind of resource shares.
  uint64_t next_rid() { return next_resource_id(); }
  // Finds the node `rid` held by `menu` at any depth (clicks in menus shown elsewhere).
  static MenuNode* find_in(MenuNode& menu, uint64_t rid, int depth = 1);

  // The page menu shown as the menu bar, if any.
  std::shared_ptr<MenuNode> bar() const { return bar_.get(); }
  // Installs `menu` as the menu bar and keeps it in step with later changes; answers the menu it
  // replaced (nothing when the bar was the program's own).
  [[nodiscard]] Result<std::shared_ptr<MenuNode>> set_bar(App& app, std::shared_ptr<MenuNode> menu);

  // A menu changed: the bar is rebuilt if it shows it, and every watcher hears of it.
  void changed(App& app);
  void watch(std::function<void(App&)> watcher) { watchers_.push_back(std::move(watcher)); }

  // A native menu reported a choice. False when the id is not one of these menus'.
  bool item_chosen(App& app, std::string_view native_id);
  // The item `node` was chosen (from any native menu): a check item flips, the page hears of it.
  void activate(App& app, MenuNode& node);

  // A popup waiting to know what was chosen in it.
  struct PopupWait {
    std::string window;
    std::optional<std::string> chosen;
  };
  std::shared_ptr<PopupWait> begin_popup(std::string window);
  void end_popup(const std::shared_ptr<PopupWait>& wait);

 private:
  struct Held {
    std::shared_ptr<MenuNode> node;
    bool by_page = false;  // made by `new` (or taken out of a menu), not closed since
    unsigned shown = 0;    // the ShownMenus showing it
  };
  using Table = std::map<uint64_t, Held>;
  struct WindowTable {
    std::weak_ptr<Window> window;  // a new window under an old label starts empty
    Table nodes;
  };
  // Windows closed since the last call take their resources with them.
  Table& table(App& app, std::string_view window);
  Held* held(const MenuNode& node);
  // Drops from `nodes` every node nothing keeps: neither the page nor a ShownMenu, nor a node
  // reachable from one of those.
  static void sweep(Table& nodes);
  friend class ShownMenu;

  std::map<std::string, WindowTable, std::less<>> windows_;
  ShownMenu bar_;
  std::vector<std::function<void(App&)>> watchers_;
  std::shared_ptr<PopupWait> popup_;
  bool bar_refresh_pending_ = false;
  std::weak_ptr<MenuStore> self_;
  friend Result<std::shared_ptr<MenuStore>> menu_store(App& app);
};

// The application's store (registered with the menu or the tray service).
[[nodiscard]] Result<std::shared_ptr<MenuStore>> menu_store(App& app);

// The click's payload as the page gets it.
nlohmann::json click_payload(const MenuNode& node);

}  // namespace vemo::host::builtins
