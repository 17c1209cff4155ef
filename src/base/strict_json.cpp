/*
 * Parses JSON with nlohmann's callback parser and refuses duplicate member names and excessive
 * nesting by throwing from the callback. A stack of name sets, one per open object, records which
 * names each object has seen.
 */
#include "base/strict_json.h"

#include <fmt/format.h>

#include <set>
#include <vector>

namespace vemo::base {
namespace {

// Ends the parse from inside its callback, which can only return whether to keep a value.
struct Refused {
  std::string reason;
};

}  // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text) {
  using Event = nlohmann::json::parse_event_t;
  std::vector<std::set<std::string, std::less<>>> open_objects;
  auto note = [&](int depth, Event event, nlohmann::json& parsed) {
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        // The depth given is the parent's, so a top-level array opens at 0, and the 257th nested
        // opener, at 256, is refused.
        if (static_cast<size_t>(depth) >= kMaxJsonDepth) {
          throw Refused{fmt::format("nested deeper than {} levels", kMaxJsonDepth)};
        }
        if (event == Event::object_start) open_objects.emplace_back();
        break;
      case Event::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Event::key: {
        const auto& name = parsed.get_ref<const std::string&>();
        // Arrays push no set, so a key always lands in the set of the innermost open object.
        if (!open_objects.empty() && !open_objects.back().insert(name).second) {
          throw Refused{fmt::format("member `{}` given twice", name)};
        }
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    return nlohmann::json::parse(text.begin(), text.end(), note);
  } catch (const Refused& refused) {
    return fail(refused.reason);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace vemo::base
