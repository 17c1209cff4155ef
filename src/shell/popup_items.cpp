/*
 * Turns the page's popup entries into the host's menu entries, recursing into submenus with a
 * level count that stops past PopupLimits::kDepth. Every item's id gets the request's nonce
 * through native_item_id, so a choice reported later can be matched to the request that showed the
 * menu. Predefined entries with an unrecognised name are dropped without an error.
 */
#include "shell/popup_items.h"

#include <fmt/format.h>

namespace vemo::shell::popup {
namespace {

// The match is exact and case-sensitive: "cut" or "Select All" give nothing, and build then skips
// the entry.
std::optional<host::PredefinedKind> predefined_kind(std::string_view name) {
  using K = host::PredefinedKind;
  if (name == "Cut") return K::Cut;
  if (name == "Copy") return K::Copy;
  if (name == "Paste") return K::Paste;
  if (name == "Undo") return K::Undo;
  if (name == "Redo") return K::Redo;
  if (name == "SelectAll") return K::SelectAll;
  return std::nullopt;
}

Result<std::vector<host::MenuEntry>> build(uint64_t nonce,
                                           const std::vector<PopupMenuEntry>& entries,
                                           size_t level) {
  // The top list is level 1, so lists nested 64 deep build, while entries at level 65 fail the
  // whole menu; VEMO_TRY passes the failure up through every enclosing call.
  if (level > PopupLimits::kDepth) {
    return fail(fmt::format("submenus nested deeper than {} levels", PopupLimits::kDepth));
  }
  std::vector<host::MenuEntry> built;
  built.reserve(entries.size());
  for (const auto& entry : entries) {
    if (const auto* item = std::get_if<PopupItem>(&entry.value)) {
      std::string id = native_item_id(nonce, item->id);
      // A present "checked", true or false, makes a check item; only an absent one makes a plain
      // item.
      if (item->checked) {
        built.push_back(
            {host::CheckMenuItem{std::move(id), item->text, item->enabled, *item->checked}});
      } else {
        built.push_back({host::MenuItem{std::move(id), item->text, item->enabled, std::nullopt}});
      }
    } else if (std::holds_alternative<PopupSeparator>(entry.value)) {
      built.push_back({host::MenuSeparator{}});
    } else if (const auto* submenu = std::get_if<PopupSubmenu>(&entry.value)) {
      auto items = VEMO_TRY(build(nonce, submenu->items, level + 1));
      built.push_back({host::Submenu{submenu->text, submenu->enabled, std::move(items)}});
    } else if (const auto* predefined = std::get_if<PopupPredefined>(&entry.value)) {
      if (auto kind = predefined_kind(predefined->item)) {
        built.push_back({host::PredefinedMenuItem{*kind, predefined->text}});
      }
    }
  }
  return built;
}

}  // namespace

std::string native_item_id(uint64_t nonce, std::string_view id) {
  // For example, nonce 7 and id "copy" give "popup:7:copy". Colons inside the id are not escaped.
  return fmt::format("popup:{}:{}", nonce, id);
}

Result<std::vector<host::MenuEntry>> build_popup_items(uint64_t nonce,
                                                       const std::vector<PopupMenuEntry>& entries) {
  return build(nonce, entries, 1);
}

}  // namespace vemo::shell::popup
