/*
 * Turns the JSON arguments of show_popup_menu into a ShowPopupMenuArgs, refusing anything outside
 * PopupLimits. A Reader walks "items" recursively with one entry counter shared by every level,
 * and each value's position is a chain of Where links that is spelled out only when an error is
 * reported. Small helpers read required and optional members and phrase type and missing-member
 * problems. read_show_popup_menu_args reads "items" before "at" and wraps the first problem found
 * as "invalid args `key` for command `show_popup_menu`: …".
 */
#include "app/popup_args.h"

#include <fmt/format.h>

#include "base/json_member.h"
#include "base/utf8.h"

namespace vemo::app {
namespace {

using nlohmann::json;
using shell::popup::PopupLimits;
using shell::popup::PopupMenuEntry;

// Where a value lies ("items[2].items[0].text"), spelled out only when there is an error to report:
// each level points at its parent.
struct Where {
  // Each Where lives on the caller's stack, so a chain is valid only during the read that built
  // it.
  const Where* parent = nullptr;
  const char* member = nullptr;  // a member of the parent, or else
  size_t index = 0;              // an element of the parent

  // Recurses to the root and then appends. For "items[2].items[0].text": the root member gives
  // "items", index 2 gives "[2]", member "items" gives ".items", index 0 gives "[0]" and member
  // "text" gives ".text". Only the root member goes without a dot.
  std::string text() const {
    std::string out = parent ? parent->text() : std::string();
    if (member) {
      if (parent) out += '.';
      out += member;
    } else {
      out += fmt::format("[{}]", index);
    }
    return out;
  }
};

// All three numeric storage types are reported as "a number"; the default covers nlohmann's other
// value types.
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

// Prefixes every message with the value's path, such as "items[0].id: expected a string, found a
// number".
std::unexpected<std::string> problem(const Where& where, std::string_view what) {
  return fail(fmt::format("{}: {}", where.text(), what));
}

std::unexpected<std::string> wrong_type(const Where& where, std::string_view expected,
                                        const json& value) {
  return problem(where, fmt::format("expected {}, found {}", expected, type_name(value)));
}

std::unexpected<std::string> missing(const Where& where, std::string_view member) {
  return problem(where, fmt::format("missing member `{}`", member));
}

// The menu shows these texts through C strings, which end at a NUL.
Result<std::string> checked_text(const json& value, const Where& where) {
  const auto& text = value.get_ref<const std::string&>();
  // first_chars keeps at most kTextChars characters, so a prefix shorter in bytes than the whole
  // text means the text is over the limit.
  if (base::first_chars(text, PopupLimits::kTextChars).size() < text.size()) {
    return problem(where, fmt::format("longer than {} characters", PopupLimits::kTextChars));
  }
  // Checked after the length, so a text that is both too long and holds a NUL is reported as too
  // long.
  if (text.find('\0') != std::string::npos) return problem(where, "contains a NUL character");
  return text;
}

// A missing member is reported at the parent's path ("items[0]: missing member `id`"), and a
// wrongly typed one at the member's own path.
Result<std::string> required_string(const json& object, const Where& where, const char* key) {
  const json* value = base::member(object, key);
  if (!value) return missing(where, key);
  const Where at{&where, key};
  if (!value->is_string()) return wrong_type(at, "a string", *value);
  return checked_text(*value, at);
}

Result<bool> required_bool(const json& object, const Where& where, const char* key) {
  const json* value = base::member(object, key);
  if (!value) return missing(where, key);
  if (!value->is_boolean()) return wrong_type({&where, key}, "a boolean", *value);
  return value->get<bool>();
}

// Missing and null both mean absent.
Result<std::optional<bool>> optional_bool(const json& object, const Where& where, const char* key) {
  const json* value = base::member(object, key);
  if (!value || value->is_null()) return std::optional<bool>();
  if (!value->is_boolean()) return wrong_type({&where, key}, "a boolean", *value);
  return std::optional<bool>(value->get<bool>());
}

Result<std::optional<std::string>> optional_string(const json& object, const Where& where,
                                                   const char* key) {
  const json* value = base::member(object, key);
  if (!value || value->is_null()) return std::optional<std::string>();
  const Where at{&where, key};
  if (!value->is_string()) return wrong_type(at, "a string", *value);
  return std::optional<std::string>(VEMO_TRY(checked_text(*value, at)));
}

class Reader {
 public:
  // level is 1 for the top list and one more for each submenu, and a level above kDepth is
  // refused. entries_ accumulates across every nested list in this Reader, so a submenu and each
  // of its children all count toward kEntries.
  Result<std::vector<PopupMenuEntry>> list(const json& items, const Where& where, size_t level) {
    if (!items.is_array()) return wrong_type(where, "an array", items);
    if (level > PopupLimits::kDepth) {
      return problem(where,
                     fmt::format("submenus nested deeper than {} levels", PopupLimits::kDepth));
    }
    // Counted before any entry is read, so a huge list is refused without being walked.
    entries_ += items.size();
    if (entries_ > PopupLimits::kEntries) {
      return problem(where, fmt::format("more than {} entries", PopupLimits::kEntries));
    }
    std::vector<PopupMenuEntry> entries;
    entries.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      // VEMO_TRY stops at the first bad entry, so only the earliest problem in document order is
      // reported.
      entries.push_back(VEMO_TRY(this->entry(items[i], Where{&where, nullptr, i}, level)));
    }
    return entries;
  }

 private:
  // The kind is checked before anything else. Members are read in a fixed order (id, text,
  // enabled, checked for items), and that order decides which problem is reported when several are
  // present.
  Result<PopupMenuEntry> entry(const json& entry, const Where& where, size_t level) {
    using namespace shell::popup;
    if (!entry.is_object()) return wrong_type(where, "an object", entry);
    const json* kind_value = base::member(entry, "kind");
    if (!kind_value) return missing(where, "kind");
    if (!kind_value->is_string()) return wrong_type({&where, "kind"}, "a string", *kind_value);
    const auto& kind = kind_value->get_ref<const std::string&>();
    if (kind == "item") {
      auto id = VEMO_TRY(required_string(entry, where, "id"));
      auto text = VEMO_TRY(required_string(entry, where, "text"));
      const bool enabled = VEMO_TRY(required_bool(entry, where, "enabled"));
      const std::optional<bool> checked = VEMO_TRY(optional_bool(entry, where, "checked"));
      return PopupMenuEntry{PopupItem{std::move(id), std::move(text), enabled, checked}};
    }
    // A separator ignores any other members it has.
    if (kind == "separator") return PopupMenuEntry{PopupSeparator{}};
    if (kind == "submenu") {
      auto text = VEMO_TRY(required_string(entry, where, "text"));
      const bool enabled = VEMO_TRY(required_bool(entry, where, "enabled"));
      const json* items = base::member(entry, "items");
      if (!items) return missing(where, "items");
      // The submenu's children share the same counter and go one level deeper.
      auto list = VEMO_TRY(this->list(*items, Where{&where, "items"}, level + 1));
      return PopupMenuEntry{PopupSubmenu{std::move(text), enabled, std::move(list)}};
    }
    if (kind == "predefined") {
      // Any item name is accepted here; the only limits on it are the text limits.
      auto item = VEMO_TRY(required_string(entry, where, "item"));
      std::optional<std::string> text = VEMO_TRY(optional_string(entry, where, "text"));
      return PopupMenuEntry{PopupPredefined{std::move(item), std::move(text)}};
    }
    // The page's own text, so cut to a length the message can carry.
    return problem(where, fmt::format("unknown kind `{}`, expected one of `item`, `separator`, "
                                      "`submenu`, `predefined`",
                                      base::first_chars(kind, 64)));
  }

  // Per Reader; each call of read_show_popup_menu_args makes a fresh Reader, so counts do not
  // carry over between calls.
  size_t entries_ = 0;
};

// "x" is read before "y". Any JSON number, integer or float, is converted to double.
Result<host::Point> read_position(const json& at) {
  const Where where{nullptr, "at"};
  if (!at.is_object()) return wrong_type(where, "an object", at);
  host::Point point;
  // Each slot points into point, so writing through it fills that coordinate.
  for (auto [key, slot] : {std::pair{"x", &point.x}, std::pair{"y", &point.y}}) {
    const json* value = base::member(at, key);
    if (!value) return missing(where, key);
    if (!value->is_number()) return wrong_type({&where, key}, "a number", *value);
    *slot = value->get<double>();
  }
  return point;
}

// The fuzz target relies on every argument error starting with "invalid args `".
std::unexpected<std::string> invalid_args(std::string_view key, std::string_view reason) {
  return fail(fmt::format("invalid args `{}` for command `show_popup_menu`: {}", key, reason));
}

}  // namespace

Result<ShowPopupMenuArgs> read_show_popup_menu_args(const nlohmann::json& args) {
  // Read in the command's key order: "items" first, then "at".
  const json* items = base::member(args, "items");
  if (!items) return invalid_args("items", "command show_popup_menu missing required key items");
  // A fresh Reader starts at level 1 with zero entries counted.
  auto entries = Reader().list(*items, Where{nullptr, "items"}, 1);
  if (!entries) return invalid_args("items", entries.error());
  std::optional<host::Point> at;
  // An absent or null "at" leaves the position empty; any other value must be a well-formed point.
  if (const json* given = base::member(args, "at"); given && !given->is_null()) {
    auto point = read_position(*given);
    if (!point) return invalid_args("at", point.error());
    at = *point;
  }
  return ShowPopupMenuArgs{std::move(*entries), at};
}

}  // namespace vemo::app
