#pragma once
// The page's description of a popup menu, once read: one entry per item, separator, submenu or
// standard editing item. Reading it from the page's JSON is the command's job (app/popup_args).
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vemo::shell::popup {

struct PopupMenuEntry;

struct PopupItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<bool> checked;  // present: a check item
};

struct PopupSeparator {};

struct PopupSubmenu {
  std::string text;
  bool enabled = true;
  std::vector<PopupMenuEntry> items;
};

struct PopupPredefined {
  std::string item;  // "Cut", "Copy", "Paste", "Undo", "Redo" or "SelectAll"; others are skipped
  std::optional<std::string> text;
};

struct PopupMenuEntry {
  std::variant<PopupItem, PopupSeparator, PopupSubmenu, PopupPredefined> value;
};

// What a description may hold. A menu beyond these is no menu a person could use, and building
// one would hold the main thread (and, nested deep enough, exhaust a thread's stack).
struct PopupLimits {
  // Levels of nesting: the top-level list is level 1, a submenu's entries level 2, and so on.
  static constexpr size_t kDepth = 64;
  // Entries at all levels together. GTK lays a menu out on the main thread in time that grows
  // with its entries (about 0.2 s for 100 and 3 s for 1000 on a busy machine).
  static constexpr size_t kEntries = 256;
  // Characters in one "id", "text" or predefined "item".
  static constexpr size_t kTextChars = 1024;
};

}  // namespace vemo::shell::popup
