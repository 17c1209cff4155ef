#pragma once
// JSON text read with the care the common reader skips: nlohmann::json keeps the last of two
// members with the same name without a word, which hides a malformed description.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vemo::base {

struct DuplicateMember {
  std::string top_level_key;  // the member of the outermost object it lies under ("" for none)
  std::string name;           // the member named twice
};

struct NotedJson {
  nlohmann::json value;
  std::vector<DuplicateMember> duplicates;  // in the order they appear in the text
};

// Parses `text`, noting every member given twice in the same object. Fails on malformed text.
Result<NotedJson> parse_json_noting_duplicates(std::string_view text);

// Parses `text`; a member given twice anywhere fails with "member `NAME` given twice".
Result<nlohmann::json> parse_json_strict(std::string_view text);

std::string duplicate_member_message(std::string_view name);

}  // namespace vemo::base
