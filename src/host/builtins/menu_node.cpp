/*
 * Maps between the page's menu names and the host's menu kinds. Names are looked up by a linear
 * search of small tables, both ways. The tree of MenuNodes is flattened into the host Menu model
 * by a recursive walk that stops past kMaxMenuDepth. Native ids encode a node's resource id and
 * owning window so that a click can be traced back to its node. Menu and Submenu nodes both become
 * host submenus, and Predefined nodes become either a standard item or a separator.
 */
#include "host/builtins/menu_node.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <utility>

namespace vemo::host::builtins {
namespace {

// Every native id starts with this prefix; parse_native_id rejects anything else, so ids from
// other menus are not mistaken for page menus.
constexpr std::string_view kNativePrefix = "vemo-menu:";

constexpr std::array<std::pair<std::string_view, MenuKind>, 6> kKinds = {{
    {"Menu", MenuKind::Menu},
    {"Submenu", MenuKind::Submenu},
    {"MenuItem", MenuKind::MenuItem},
    {"CheckMenuItem", MenuKind::CheckMenuItem},
    {"IconMenuItem", MenuKind::IconMenuItem},
    {"Predefined", MenuKind::Predefined},
}};

constexpr std::array<std::pair<std::string_view, PredefinedKind>, 15> kPredefined = {{
    {"About", PredefinedKind::About},
    {"Services", PredefinedKind::Services},
    {"Hide", PredefinedKind::Hide},
    {"HideOthers", PredefinedKind::HideOthers},
    {"Quit", PredefinedKind::Quit},
    {"Undo", PredefinedKind::Undo},
    {"Redo", PredefinedKind::Redo},
    {"Cut", PredefinedKind::Cut},
    {"Copy", PredefinedKind::Copy},
    {"Paste", PredefinedKind::Paste},
    {"SelectAll", PredefinedKind::SelectAll},
    {"Fullscreen", PredefinedKind::Fullscreen},
    {"Minimize", PredefinedKind::Minimize},
    {"Maximize", PredefinedKind::Maximize},
    {"CloseWindow", PredefinedKind::CloseWindow},
}};

// depth counts the menu being walked, starting at 1 from to_host_menu. With kMaxMenuDepth 16, a
// submenu 16 levels down is shown, and one 17 levels down fails the whole menu.
Result<std::vector<MenuEntry>> entries_of(const MenuNode& menu, int depth) {
  if (depth > kMaxMenuDepth) {
    return fail(fmt::format("menus nest deeper than {} levels", kMaxMenuDepth));
  }
  std::vector<MenuEntry> entries;
  entries.reserve(menu.items.size());
  for (const auto& child : menu.items) {
    const MenuNode& node = *child;
    switch (node.kind) {
      case MenuKind::Menu:
      case MenuKind::Submenu: {
        auto items = VEMO_TRY(entries_of(node, depth + 1));
        entries.push_back({Submenu{node.text, node.enabled, std::move(items)}});
        break;
      }
      case MenuKind::MenuItem:
      // An IconMenuItem and a plain MenuItem map to the same host entry; only IconMenuItem nodes
      // are given an icon by the builder.
      case MenuKind::IconMenuItem:
        entries.push_back(
            {MenuItem{native_id(node), node.text, node.enabled, node.accelerator, node.icon}});
        break;
      case MenuKind::CheckMenuItem:
        entries.push_back({CheckMenuItem{native_id(node), node.text, node.enabled, node.checked,
                                         node.accelerator}});
        break;
      case MenuKind::Predefined:
        if (node.predefined) {
          std::optional<std::string> title;
          // An empty text leaves the title unset, so the host uses the item's standard title.
          if (!node.text.empty()) title = node.text;
          entries.push_back({PredefinedMenuItem{*node.predefined, std::move(title)}});
        } else {
          entries.push_back({MenuSeparator{}});
        }
        break;
    }
  }
  return entries;
}

}  // namespace

// The search runs through kKinds by value; every MenuKind value has an entry in the table.
std::string_view kind_name(MenuKind kind) {
  for (const auto& [name, value] : kKinds) {
    if (value == kind) return name;
  }
  return "MenuItem";
}

std::optional<MenuKind> kind_from_name(std::string_view name) {
  for (const auto& [text, value] : kKinds) {
    if (text == name) return value;
  }
  return std::nullopt;
}

// kind is cleared first, so "Separator" and an unknown name both leave it empty. Only the return
// value tells them apart.
bool predefined_from_name(std::string_view name, std::optional<PredefinedKind>& kind) {
  kind.reset();
  if (name == "Separator") return true;
  for (const auto& [text, value] : kPredefined) {
    if (text == name) {
      kind = value;
      return true;
    }
  }
  return false;
}

// An empty kind maps back to "Separator", mirroring predefined_from_name.
std::string_view predefined_name(std::optional<PredefinedKind> kind) {
  if (!kind) return "Separator";
  for (const auto& [text, value] : kPredefined) {
    if (value == *kind) return text;
  }
  return "Separator";
}

// Nodes are compared by address, not by contents, so two equal-looking nodes are still different.
// The walk goes through every level.
bool contains(const MenuNode& node, const MenuNode& target) {
  if (&node == &target) return true;
  for (const auto& child : node.items) {
    if (contains(*child, target)) return true;
  }
  return false;
}

std::string native_id(const MenuNode& node) {
  // For example, rid 42 owned by window "main" gives "vemo-menu:42:main".
  return fmt::format("{}{}:{}", kNativePrefix, node.rid, node.owner);
}

std::optional<NativeRef> parse_native_id(std::string_view id) {
  if (!id.starts_with(kNativePrefix)) return std::nullopt;
  id.remove_prefix(kNativePrefix.size());
  NativeRef ref;
  // The rid is read as decimal digits right after the prefix, and it must be followed by ':'.
  // Everything after that colon is the owner, so "vemo-menu:42:a:b" yields owner "a:b".
  // "vemo-menu:42" and "vemo-menu::x" both give nothing.
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), ref.rid);
  if (ec != std::errc() || end == id.data() + id.size() || *end != ':') return std::nullopt;
  ref.owner = std::string(end + 1, id.data() + id.size());
  return ref;
}

// Entries start at depth 1 for the menu itself.
Result<Menu> to_host_menu(const MenuNode& menu) {
  auto items = VEMO_TRY(entries_of(menu, 1));
  return Menu{std::move(items)};
}

std::string node_text(const MenuNode& node, std::string_view product_name) {
  if (node.kind == MenuKind::Predefined && node.text.empty()) {
    // A separator has no standard title, so it reads as empty.
    return node.predefined ? default_title(*node.predefined, product_name) : std::string();
  }
  return node.text;
}

}  // namespace vemo::host::builtins
