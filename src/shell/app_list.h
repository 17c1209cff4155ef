#pragma once
// The applications able to open a file, as the desktop's application database (GIO) knows them:
// the one offered for an open-with choice and the only ones an open-with request may use.
#include <gio/gio.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/glib_ptr.h"

namespace vemo::shell::app_list {

inline constexpr size_t kMaxApps = 40;

struct ListedApp {
  base::GObjectPtr<GAppInfo> info;
  std::string name;  // display name, localised
  std::string path;  // the .desktop file
  bool is_default = false;
};

// The list for an existing absolute `path` (already resolved): every shown application for its
// content type, once per desktop id; narrowed to those that declare the file's type family when
// its name gives one (the default application and the plain-text editor always stay; an empty
// narrowing falls back to the whole list); the default first, then by name in the locale's
// order; at most kMaxApps.
std::vector<ListedApp> apps_for_path(const std::string& path);

// The widest MIME type among the type the file name gives and its ancestors that is not one of
// the generic types (octet-stream, plain text, executable); nothing when the name has no
// extension or the extension names no known type. The ancestors are kinds, not notations: a JSON
// file stays JSON though the database derives JSON from JavaScript, and an SVG file is an image
// ("image/*") though it is written in XML.
std::optional<std::string> type_family(const std::string& path);

// [{"name", "path", "isDefault"}, ...]; the page gets each entry's members in that order.
nlohmann::json to_json(const std::vector<ListedApp>& apps);
inline constexpr std::array<std::string_view, 3> kEntryMemberOrder = {"name", "path", "isDefault"};

}  // namespace vemo::shell::app_list
