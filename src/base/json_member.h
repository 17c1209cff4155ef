#pragma once
#include <nlohmann/json.hpp>
#include <string_view>

namespace vemo::base {

// The member `key` of `object`, or nullptr when there is none or `object` is not an object.
inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace vemo::base
