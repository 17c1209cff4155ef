/*
 * Renders host menu entries as one line of text, each variant alternative in its own short form.
 * It recurses into submenus, so a whole menu tree compares as a single string.
 */
#include "support/menu_text.h"

#include <fmt/format.h>

namespace vemo::test {
namespace {

std::string predefined_name(host::PredefinedKind kind) {
  using K = host::PredefinedKind;
  // The names match the enumerator spellings; the "?" after the switch covers a value outside
  // these cases.
  switch (kind) {
    case K::About:
      return "About";
    case K::Services:
      return "Services";
    case K::Hide:
      return "Hide";
    case K::HideOthers:
      return "HideOthers";
    case K::Quit:
      return "Quit";
    case K::Undo:
      return "Undo";
    case K::Redo:
      return "Redo";
    case K::Cut:
      return "Cut";
    case K::Copy:
      return "Copy";
    case K::Paste:
      return "Paste";
    case K::SelectAll:
      return "SelectAll";
    case K::Fullscreen:
      return "Fullscreen";
    case K::Minimize:
      return "Minimize";
    case K::Maximize:
      return "Maximize";
    case K::CloseWindow:
      return "CloseWindow";
  }
  return "?";
}

std::string entry_text(const host::MenuEntry& entry) {
  const std::string off = " (off)";
  // Example: id popup:1:a, title A, accelerator Ctrl+A and disabled gives item popup:1:a "A"
  // Ctrl+A (off); without an accelerator nothing is added, not even the space.
  if (const auto* item = std::get_if<host::MenuItem>(&entry.value)) {
    return fmt::format("item {} \"{}\"{}{}", item->id, item->title,
                       item->accelerator ? " " + *item->accelerator : "", item->enabled ? "" : off);
  }
  if (const auto* check = std::get_if<host::CheckMenuItem>(&entry.value)) {
    return fmt::format("check {} \"{}\" {}{}", check->id, check->title,
                       check->checked ? "on" : "off", check->enabled ? "" : off);
  }
  if (std::holds_alternative<host::MenuSeparator>(entry.value)) return "---";
  if (const auto* predefined = std::get_if<host::PredefinedMenuItem>(&entry.value)) {
    // The optional title is quoted after the kind name, as in Copy "Copy it"; without one only the
    // name appears.
    return predefined_name(predefined->kind) +
           (predefined->title ? " \"" + *predefined->title + "\"" : "");
  }
  // Any alternative not matched above is taken as a submenu; std::get throws bad_variant_access if
  // it holds something else.
  const auto& submenu = std::get<host::Submenu>(entry.value);
  // Recursion through menu_text nests brackets, e.g. Sub[item a "A" | ---].
  return fmt::format("{}[{}]{}", submenu.title, menu_text(submenu.items),
                     submenu.enabled ? "" : off);
}

}  // namespace

std::string menu_text(const std::vector<host::MenuEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    // The separator goes only between entries, so an empty list gives an empty string.
    if (!out.empty()) out += " | ";
    out += entry_text(entry);
  }
  return out;
}

}  // namespace vemo::test
