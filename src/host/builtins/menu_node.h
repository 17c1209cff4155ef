#pragma once
// The page's menus as host resources: a tree of nodes the page builds and changes by resource id,
// turned into the host's one menu model (host/menu.h) whenever it is shown. A node may sit in
// several menus at once; a change to it shows wherever it is.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/channel.h"
#include "host/menu.h"

namespace vemo::host::builtins {

enum class MenuKind { Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem, Predefined };

std::string_view kind_name(MenuKind kind);
std::optional<MenuKind> kind_from_name(std::string_view name);

// The page's names of the ready-made items; "Separator" is a separator line (`kind` nothing).
// False for an unknown name.
bool predefined_from_name(std::string_view name, std::optional<PredefinedKind>& kind);
std::string_view predefined_name(std::optional<PredefinedKind> kind);

// How deep menus may nest when shown: deeper trees are refused, not walked.
inline constexpr int kMaxMenuDepth = 16;

struct MenuNode {
  uint64_t rid = 0;
  MenuKind kind = MenuKind::MenuItem;
  std::string owner;  // the label of the window whose page made it
  std::string id;     // the page's name for it, reported with its clicks
  std::string text;   // for a predefined item: empty means its standard title
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::optional<MenuIcon> icon;
  std::optional<PredefinedKind> predefined;      // Predefined only; nothing is a separator
  std::vector<std::shared_ptr<MenuNode>> items;  // Menu and Submenu only
  std::optional<Channel> handler;                // also told of every click

  bool holds_items() const { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }
  bool is_separator() const { return kind == MenuKind::Predefined && !predefined; }
};

// Whether `node` is `target` or holds it at any depth.
bool contains(const MenuNode& node, const MenuNode& target);

// The native identifier of a clickable node: the resource id first, then the owning window
// (a label may hold any character, so it comes last).
std::string native_id(const MenuNode& node);
struct NativeRef {
  uint64_t rid = 0;
  std::string owner;
};
std::optional<NativeRef> parse_native_id(std::string_view id);

// The host menu of a Menu's or Submenu's entries; fails when it nests deeper than kMaxMenuDepth.
[[nodiscard]] Result<Menu> to_host_menu(const MenuNode& menu);

// A node's text as the page reads it (a predefined item's standard title when it has none).
std::string node_text(const MenuNode& node, std::string_view product_name);

}  // namespace vemo::host::builtins
