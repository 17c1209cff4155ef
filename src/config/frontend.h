#pragma once
// The embedded frontend: pages compiled into the program (compressed) and served under the
// program's own asset scheme with the configured content-security policy.
#include <optional>
#include <string>
#include <string_view>

#include "host/context.h"

namespace vemo::config {

using FrontendAsset = host::EmbeddedAsset;

// Looks up a path of the frontend ("/" means "/index.html"); nothing when there is no such page.
std::optional<FrontendAsset> frontend_asset(std::string_view path);

}  // namespace vemo::config
