#include "shell/app_list.h"

#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>

namespace vemo::shell::app_list {
namespace {

// Types nearly every file reaches through its ancestry; they say nothing about an application.
constexpr std::array<std::string_view, 3> kGenericTypes = {
    "application/octet-stream",  // any data at all
    "text/plain",                // any text
    "application/x-executable",  // what scripts descend from besides text
};

// The kinds the database knows beyond its declared parents: GIO takes "image/*" as the parent of
// every image type, and so on. They are the families of the files of those media, as an image
// viewer that declares JPEG and PNG is one for every image. ("text/*" and "application/*" say no
// more than the generic types.)
constexpr std::array<std::string_view, 3> kMediaKinds = {"image/*", "audio/*", "video/*"};

// Parents shared-mime-info gives a type for the notation it is written in rather than for what
// it is: JSON parses as JavaScript, an SVG image is XML. A family is what a file is, so it never
// climbs such a link, and an application that declares the child does not claim what lies above
// it (a JSON viewer is no JavaScript editor). In the database each of these children has the
// notation as its only parent, so everything the child reaches above it is reached through it.
struct NotationParent {
  std::string_view type;
  std::string_view notation;
};
constexpr std::array<NotationParent, 2> kNotationParents = {{
    {"application/json", "application/javascript"},
    {"image/svg+xml", "application/xml"},
}};

bool is_generic(std::string_view type) {
  return std::ranges::find(kGenericTypes, type) != kGenericTypes.end();
}

struct GListOfObjects {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct GListOfStrings {
  void operator()(GList* list) const { g_list_free_full(list, g_free); }
};

std::string content_type_of(const std::string& path) {
  base::GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  base::GObjectPtr<GFileInfo> info(g_file_query_info(file.get(),
                                                     G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                     G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  if (info && g_file_info_get_content_type(info.get())) {
    return g_file_info_get_content_type(info.get());
  }
  base::GCharPtr guessed(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
  return guessed ? guessed.get() : "application/octet-stream";
}

std::string id_of(GAppInfo* info) {
  const char* id = info ? g_app_info_get_id(info) : nullptr;
  return id ? id : "";
}

std::string default_app_id(const char* type) {
  base::GObjectPtr<GAppInfo> info(g_app_info_get_default_for_type(type, FALSE));
  return id_of(info.get());
}

// Whether `type` is `kind` or descends from it without climbing a notation parent.
bool is_kind_of(const char* type, const char* kind) {
  if (!g_content_type_is_a(type, kind)) return false;
  for (const NotationParent& link : kNotationParents) {
    const std::string child(link.type), notation(link.notation);
    if (g_content_type_is_a(type, child.c_str()) && g_content_type_is_a(notation.c_str(), kind)) {
      return false;
    }
  }
  return true;
}

// An application claims the family when one of the types it declares is of that kind.
bool claims(GAppInfo* info, const std::string& family) {
  const char** types = g_app_info_get_supported_types(info);
  for (size_t i = 0; types && types[i]; ++i) {
    if (is_kind_of(types[i], family.c_str())) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> type_family(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  // No dot in the name, only a leading one (a hidden file), or nothing after it.
  if (dot == std::string::npos || dot <= name_start || dot + 1 == path.size()) return std::nullopt;

  // An extension two types share still names a type; only one no type declares gives none.
  const std::string probe = "file" + path.substr(dot);
  base::GCharPtr type(g_content_type_guess(probe.c_str(), nullptr, 0, nullptr));
  if (!type || g_content_type_is_unknown(type.get())) return std::nullopt;

  std::vector<std::string> candidates{type.get()};
  std::vector<std::string> ancestors;
  std::unique_ptr<GList, GListOfStrings> registered(g_content_types_get_registered());
  for (GList* item = registered.get(); item; item = item->next) {
    const char* other = static_cast<const char*>(item->data);
    if (candidates.front() != other && is_kind_of(type.get(), other)) ancestors.emplace_back(other);
  }
  for (std::string_view kind : kMediaKinds) {
    const std::string name(kind);
    if (is_kind_of(type.get(), name.c_str())) ancestors.push_back(name);
  }
  std::ranges::sort(ancestors);
  candidates.insert(candidates.end(), ancestors.begin(), ancestors.end());

  std::optional<std::string> family;
  for (const std::string& candidate : candidates) {
    if (is_generic(candidate)) continue;
    if (!family || is_kind_of(family->c_str(), candidate.c_str())) family = candidate;
  }
  return family;
}

std::vector<ListedApp> apps_for_path(const std::string& path) {
  const std::string type = content_type_of(path);
  const std::string default_id = default_app_id(type.c_str());

  std::vector<ListedApp> listed;
  std::set<std::string> seen;
  std::unique_ptr<GList, GListOfObjects> all(g_app_info_get_all_for_type(type.c_str()));
  for (GList* item = all.get(); item; item = item->next) {
    GAppInfo* info = G_APP_INFO(item->data);
    const std::string id = id_of(info);
    // NoDisplay entries and those meant for another desktop are not offered.
    if (id.empty() || !g_app_info_should_show(info) || !G_IS_DESKTOP_APP_INFO(info)) continue;
    const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
    if (!file || !seen.insert(id).second) continue;
    ListedApp app;
    app.info.reset(G_APP_INFO(g_object_ref(info)));
    const char* name = g_app_info_get_display_name(info);
    app.name = name ? name : id;
    app.path = file;
    app.is_default = id == default_id;
    listed.push_back(std::move(app));
  }

  if (const auto family = type_family(path)) {
    const std::string text_editor_id = default_app_id("text/plain");
    auto dropped = [&](const ListedApp& app) {
      return !app.is_default && id_of(app.info.get()) != text_editor_id &&
             !claims(app.info.get(), *family);
    };
    // Narrowing everything away would leave no choice at all: then the whole list stands.
    if (!std::ranges::all_of(listed, dropped)) std::erase_if(listed, dropped);
  }

  std::vector<std::pair<std::string, size_t>> order;  // (collation key, index)
  for (size_t i = 0; i < listed.size(); ++i) {
    base::GCharPtr key(g_utf8_collate_key(listed[i].name.c_str(), -1));
    order.emplace_back(key ? key.get() : listed[i].name, i);
  }
  std::ranges::stable_sort(order, [&](const auto& a, const auto& b) {
    const bool a_default = listed[a.second].is_default, b_default = listed[b.second].is_default;
    if (a_default != b_default) return a_default;
    return a.first < b.first;
  });
  std::vector<ListedApp> sorted;
  for (size_t n = 0; n < order.size() && n < kMaxApps; ++n) {
    sorted.push_back(std::move(listed[order[n].second]));
  }
  return sorted;
}

nlohmann::json to_json(const std::vector<ListedApp>& apps) {
  nlohmann::json list = nlohmann::json::array();
  for (const ListedApp& app : apps) {
    nlohmann::json entry = nlohmann::json::object();
    entry["name"] = app.name;
    entry["path"] = app.path;
    entry["isDefault"] = app.is_default;
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace vemo::shell::app_list
