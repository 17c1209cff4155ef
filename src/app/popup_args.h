#pragma once
// The arguments of "show_popup_menu" read from the page's JSON, strictly: a typo in a member or a
// kind is an error the page hears about, not a menu that silently differs from what it asked for.
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/result.h"
#include "host/menu.h"
#include "shell/popup_entry.h"

namespace vemo::app {

struct ShowPopupMenuArgs {
  std::vector<shell::popup::PopupMenuEntry> items;
  std::optional<host::Point> at;
};

// Reads "items" (required) and then "at" (optional; null means absent) from the argument object.
// Members an entry's kind does not read are ignored; a description beyond shell::PopupLimits is
// refused. Errors read "invalid args `KEY` for command `show_popup_menu`: REASON", where the
// reason names the entry's place and the offending member or kind.
[[nodiscard]] Result<ShowPopupMenuArgs> read_show_popup_menu_args(const nlohmann::json& args);

}  // namespace vemo::app
