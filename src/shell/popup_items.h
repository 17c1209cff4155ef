#pragma once
// The host's menu entries for a popup description, each item named so that its choice can be
// traced back to the request that showed it.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/menu.h"
#include "shell/popup_entry.h"

namespace vemo::shell::popup {

// Popup request numbers: the first popup of the process is 1.
inline std::atomic<uint64_t> NEXT_NONCE{1};

// "popup:{nonce}:{id}"
std::string native_item_id(uint64_t nonce, std::string_view id);

// The host's menu entries for `entries`, every item named with native_item_id and `nonce`.
// Predefined entries with an unknown name are left out. Fails for submenus nested deeper than
// PopupLimits::kDepth.
[[nodiscard]] Result<std::vector<host::MenuEntry>> build_popup_items(
    uint64_t nonce, const std::vector<PopupMenuEntry>& entries);

}  // namespace vemo::shell::popup
