#include "base/pref_writer.h"

namespace vemo::base {

Result<std::string> serialize_preferences(const nlohmann::json& value) {
  // nlohmann::json keeps object members in a std::map, whose string order is byte order.
  try {
    return value.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace vemo::base
