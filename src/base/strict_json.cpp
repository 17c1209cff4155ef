#include "base/strict_json.h"

#include <fmt/format.h>

#include <set>

namespace vemo::base {

std::string duplicate_member_message(std::string_view name) {
  return fmt::format("member `{}` given twice", name);
}

Result<NotedJson> parse_json_noting_duplicates(std::string_view text) {
  NotedJson noted;
  std::vector<std::set<std::string>> open_objects;
  std::string top_level_key;
  auto note = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
        open_objects.emplace_back();
        break;
      case Event::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Event::key: {
        if (open_objects.empty()) break;
        const auto& name = parsed.get_ref<const std::string&>();
        if (open_objects.size() == 1) top_level_key = name;
        if (!open_objects.back().insert(name).second) {
          noted.duplicates.push_back({open_objects.size() == 1 ? name : top_level_key, name});
        }
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    noted.value = nlohmann::json::parse(text.begin(), text.end(), note);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  return noted;
}

Result<nlohmann::json> parse_json_strict(std::string_view text) {
  auto noted = parse_json_noting_duplicates(text);
  if (!noted) return fail(noted.error());
  if (!noted->duplicates.empty()) {
    return fail(duplicate_member_message(noted->duplicates.front().name));
  }
  return std::move(noted->value);
}

}  // namespace vemo::base
