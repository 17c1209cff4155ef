#pragma once
// Menus as plain descriptions: the program describes a menu bar or a context menu, a backend makes
// the native one. Choosing a custom or check item reaches the menu-event handler with the item's
// identifier; predefined items do their own job and report nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace vemo::host {

struct MenuEntry;

// An item's picture as straight (not premultiplied) RGBA rows, 4 bytes a pixel.
struct MenuIcon {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
  friend bool operator==(const MenuIcon&, const MenuIcon&) = default;
};

struct MenuItem {
  std::string id;
  std::string title;
  bool enabled = true;
  // "CmdOrCtrl+N" style; see parse_accelerator.
  std::optional<std::string> accelerator;
  std::optional<MenuIcon> icon{};
};

struct CheckMenuItem {
  std::string id;
  std::string title;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator{};
};

struct MenuSeparator {};

// The platform's ready-made items. The backend gives them their standard title and key unless a
// title is given, and performs their action itself.
enum class PredefinedKind {
  About,
  Services,
  Hide,
  HideOthers,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
  Minimize,
  Maximize,
  CloseWindow,
};

struct PredefinedMenuItem {
  PredefinedKind kind;
  std::optional<std::string> title;
};

struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<MenuEntry> items;
};

struct MenuEntry {
  std::variant<MenuItem, CheckMenuItem, MenuSeparator, PredefinedMenuItem, Submenu> value;
};

// A whole menu: for a menu bar, each top-level entry is a Submenu.
struct Menu {
  std::vector<MenuEntry> items;
};

// A position in logical pixels from a window's top-left corner.
struct Point {
  double x = 0;
  double y = 0;
};

// A parsed accelerator. `key` is a single lower-case character or one of the named keys
// ("F1".."F24", "Escape", "Enter", "Tab", "Space", "Backspace", "Delete", "Insert", "Home", "End",
// "PageUp", "PageDown", "Up", "Down", "Left", "Right", "Plus").
struct Accelerator {
  bool primary = false;  // CmdOrCtrl: Ctrl on Linux
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Reads "Modifier+...+Key", modifiers matched without regard to case.
[[nodiscard]] Result<Accelerator> parse_accelerator(std::string_view text);

// The title a predefined item gets when none is given ("About {product}", "Copy", ...).
std::string default_title(PredefinedKind kind, std::string_view product_name);

// Checks what a backend would refuse (accelerators); the first problem as an error text.
[[nodiscard]] Status validate_menu(const Menu& menu);

}  // namespace vemo::host
