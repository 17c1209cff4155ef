// Reading the page's popup-menu description strictly: a typo in a member or a kind is an error
// the page hears about, not a menu that silently differs from what it asked for.
#include <fmt/format.h>

#include "base/strict_json.h"
#include "shell/popup.h"

namespace vemo::shell::popup {
namespace {

using nlohmann::json;

// Names a value's type with its article for messages such as "items[0].text: expected a string,
// found a number"; all three number kinds read as "a number".
std::string_view type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    default:
      return "an unknown value";
  }
}

std::unexpected<std::string> wrong_type(std::string_view where, std::string_view expected,
                                        const json& value) {
  return fail(fmt::format("{}: expected {}, found {}", where, expected, type_name(value)));
}

std::unexpected<std::string> missing(std::string_view where, std::string_view member) {
  return fail(fmt::format("{}: missing member `{}`", where, member));
}

// Absent and wrong type are separate errors. A null here counts as the wrong type, unlike in the
// optional readers below.
Result<std::string> required_string(const json& object, std::string_view where, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return missing(where, key);
  if (!it->is_string()) return wrong_type(fmt::format("{}.{}", where, key), "a string", *it);
  return it->get<std::string>();
}

Result<bool> required_bool(const json& object, std::string_view where, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return missing(where, key);
  if (!it->is_boolean()) return wrong_type(fmt::format("{}.{}", where, key), "a boolean", *it);
  return it->get<bool>();
}

// Missing and null both mean absent.
Result<std::optional<bool>> optional_bool(const json& object, std::string_view where,
                                          const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<bool>();
  if (!it->is_boolean()) return wrong_type(fmt::format("{}.{}", where, key), "a boolean", *it);
  return std::optional<bool>(it->get<bool>());
}

Result<std::optional<std::string>> optional_string(const json& object, std::string_view where,
                                                   const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return wrong_type(fmt::format("{}.{}", where, key), "a string", *it);
  return std::optional<std::string>(it->get<std::string>());
}

// Declared ahead because read_entry reads a submenu's "items" through it while read_list reads
// each element through read_entry. Depth is counted only later, when build_popup_items turns the
// entries into host entries.
Result<std::vector<PopupMenuEntry>> read_list(const json& items, const std::string& where);

// "kind" is checked first because it selects which members are required. The remaining members are
// checked in a fixed order and only the first failure is returned, so an entry with no "id" and a
// wrong "enabled" reports just the "id". Members not named for a kind are not looked at.
Result<PopupMenuEntry> read_entry(const json& entry, const std::string& where) {
  if (!entry.is_object()) return wrong_type(where, "an object", entry);
  auto kind_it = entry.find("kind");
  if (kind_it == entry.end()) return missing(where, "kind");
  if (!kind_it->is_string()) return wrong_type(where + ".kind", "a string", *kind_it);
  // get_ref reads the string in place without a copy; the reference stays valid as long as `entry`
  // does.
  const auto& kind = kind_it->get_ref<const std::string&>();
  if (kind == "item") {
    auto id = required_string(entry, where, "id");
    if (!id) return fail(id.error());
    auto text = required_string(entry, where, "text");
    if (!text) return fail(text.error());
    auto enabled = required_bool(entry, where, "enabled");
    if (!enabled) return fail(enabled.error());
    auto checked = optional_bool(entry, where, "checked");
    if (!checked) return fail(checked.error());
    return PopupMenuEntry{PopupItem{std::move(*id), std::move(*text), *enabled, *checked}};
  }
  // Any other members of a separator are ignored.
  if (kind == "separator") return PopupMenuEntry{PopupSeparator{}};
  if (kind == "submenu") {
    auto text = required_string(entry, where, "text");
    if (!text) return fail(text.error());
    auto enabled = required_bool(entry, where, "enabled");
    if (!enabled) return fail(enabled.error());
    auto items_it = entry.find("items");
    if (items_it == entry.end()) return missing(where, "items");
    // The path grows at each level, so a fault two levels down reads like "items[1].items[0].text:
    // missing member `text`".
    auto items = read_list(*items_it, where + ".items");
    if (!items) return fail(items.error());
    return PopupMenuEntry{PopupSubmenu{std::move(*text), *enabled, std::move(*items)}};
  }
  if (kind == "predefined") {
    auto item = required_string(entry, where, "item");
    if (!item) return fail(item.error());
    // A predefined entry's "text" may be absent or null. An unknown "item" name is kept here and
    // is dropped only when the host entries are built.
    auto text = optional_string(entry, where, "text");
    if (!text) return fail(text.error());
    return PopupMenuEntry{PopupPredefined{std::move(*item), std::move(*text)}};
  }
  // Any other kind string ends reading with this message, which lists the four accepted kinds.
  return fail(fmt::format(
      "{}: unknown kind `{}`, expected one of `item`, `separator`, `submenu`, `predefined`", where,
      kind));
}

// Reading stops at the first failing element, and no partial list is returned.
Result<std::vector<PopupMenuEntry>> read_list(const json& items, const std::string& where) {
  if (!items.is_array()) return wrong_type(where, "an array", items);
  std::vector<PopupMenuEntry> entries;
  entries.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    auto entry = read_entry(items[i], fmt::format("{}[{}]", where, i));
    if (!entry) return fail(entry.error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// Every argument error is prefixed with the top-level key it belongs to and with the command's
// name.
std::unexpected<std::string> invalid_args(std::string_view key, std::string_view reason) {
  return fail(fmt::format("invalid args `{}` for command `show_popup_menu`: {}", key, reason));
}

// Only duplicates recorded under `key` at the top level count, and the first match supplies the
// member name for the message.
std::optional<std::string> duplicate_under(const std::vector<base::DuplicateMember>& duplicates,
                                           std::string_view key) {
  for (const auto& d : duplicates) {
    if (d.top_level_key == key) return base::duplicate_member_message(d.name);
  }
  return std::nullopt;
}

// Both "x" and "y" must be present and numeric; integers are read as doubles, and any other
// members are not checked.
Result<host::Point> read_position(const json& at) {
  if (!at.is_object()) return wrong_type("at", "an object", at);
  host::Point point;
  for (auto [key, slot] : {std::pair{"x", &point.x}, std::pair{"y", &point.y}}) {
    auto member = at.find(key);
    if (member == at.end()) return missing("at", key);
    if (!member->is_number()) return wrong_type(fmt::format("at.{}", key), "a number", *member);
    *slot = member->get<double>();
  }
  return point;
}

// An absent or null "at" means no position, which show_popup_menu receives as an empty optional
// point.
Result<std::optional<host::Point>> read_at(const json& args) {
  auto it = args.find("at");
  if (it == args.end() || it->is_null()) return std::optional<host::Point>();
  auto point = read_position(*it);
  if (!point) return fail(point.error());
  return std::optional<host::Point>(*point);
}

// The order decides which error the page hears: a duplicate under "items" comes before the items
// are read, and any items error comes before anything about "at". So when both keys are wrong,
// only the items error is seen.
Result<ShowPopupMenuArgs> read_args(const json& args,
                                    const std::vector<base::DuplicateMember>& duplicates) {
  // Read in the command's key order: "items" first, then "at".
  auto items_it = args.is_object() ? args.find("items") : args.end();
  // A non-object argument and an object without "items" give the same message.
  if (!args.is_object() || items_it == args.end()) {
    return invalid_args("items", "command show_popup_menu missing required key items");
  }
  if (auto duplicate = duplicate_under(duplicates, "items"))
    return invalid_args("items", *duplicate);
  auto items = read_list(*items_it, "items");
  if (!items) return invalid_args("items", items.error());
  if (auto duplicate = duplicate_under(duplicates, "at")) return invalid_args("at", *duplicate);
  auto at = read_at(args);
  if (!at) return invalid_args("at", at.error());
  return ShowPopupMenuArgs{std::move(*items), *at};
}

}  // namespace

Result<std::vector<PopupMenuEntry>> read_popup_entries(const nlohmann::json& items) {
  return read_list(items, "items");
}

// Parses strictly first, and a parse failure is returned as it stands, without the invalid_args
// prefix.
Result<std::vector<PopupMenuEntry>> read_popup_entries(std::string_view json_text) {
  auto parsed = base::parse_json_strict(json_text);
  if (!parsed) return fail(parsed.error());
  return read_list(*parsed, "items");
}

Result<host::Point> read_popup_position(const nlohmann::json& at) {
  return read_position(at);
}

// An already-parsed value carries no duplicate list, so no duplicate member is reported on this
// path.
Result<ShowPopupMenuArgs> read_show_popup_menu_args(const nlohmann::json& args) {
  return read_args(args, {});
}

// A parse error is reported under "items", the first key, because no key is known yet.
Result<ShowPopupMenuArgs> read_show_popup_menu_args_text(std::string_view args_text) {
  auto parsed = base::parse_json_noting_duplicates(args_text);
  if (!parsed) return invalid_args("items", parsed.error());
  return read_args(parsed->value, parsed->duplicates);
}

}  // namespace vemo::shell::popup
