/*
 * Defines the argument lists of the notification commands, with a check on each member that
 * returns a message for the page or nullopt. Readers then turn arguments that passed into Options,
 * Channel, ActionType and id lists, using at() and get without further tests. Most checks call
 * get_ref on a string and so expect a value of their ArgDef's type. describe writes options and
 * channels back as JSON, leaving out option fields that were not set.
 */
#include "services/notification_options.h"

#include <fmt/format.h>

#include <cmath>
#include <set>

#include "base/json_member.h"

namespace vemo::services::notification {

namespace {

using base::member;
using host::ArgDef;
using host::ArgType;
using nlohmann::json;
using Problem = std::optional<std::string>;

constexpr size_t kMaxDescriptionBytes = 1024;
// Bounds one register call; the Center bounds the total number of registered types separately.
constexpr size_t kMaxActionTypes = 64;
constexpr size_t kMaxIds = 1000;
constexpr size_t kMaxBatch = 64;

// Counts bytes, not characters. Example: 400 characters of three UTF-8 bytes each make 1200 bytes,
// which fails kMaxTitleBytes of 1024.
Problem too_long(const json& value, size_t limit) {
  if (value.get_ref<const std::string&>().size() <= limit) return std::nullopt;
  return fmt::format("longer than {} bytes", limit);
}

Problem check_title(const json& v) {
  return too_long(v, kMaxTitleBytes);
}
Problem check_body(const json& v) {
  return too_long(v, kMaxBodyBytes);
}
Problem check_description(const json& v) {
  return too_long(v, kMaxDescriptionBytes);
}
Problem check_label(const json& v) {
  return too_long(v, kMaxNameBytes);
}

// Empty is refused because the Center reads an empty channel or type id as "none given".
Problem check_id(const json& v) {
  if (v.get_ref<const std::string&>().empty()) return "empty";
  return too_long(v, kMaxNameBytes);
}

// Icon and sound names of the desktop's themes. Paths and URIs are refused: the server would
// read whatever file a page named.
Problem check_theme_name(const json& v) {
  const auto& name = v.get_ref<const std::string&>();
  // A leading dot is refused, and '/' or ':' fail the loop below. Example: "dialog-information"
  // passes, but "/tmp/x.png" and ".hidden" fail.
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.') {
    return "expected the name of a theme icon or sound";
  }
  // Compared as unsigned bytes, so any non-ASCII byte fails the letter test.
  for (unsigned char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-' && c != '_' && c != '.') {
      return "expected the name of a theme icon or sound (letters, digits, '-', '_', '.')";
    }
  }
  return std::nullopt;
}

Problem check_urgency(const json& v) {
  const auto& u = v.get_ref<const std::string&>();
  if (u == "low" || u == "normal" || u == "critical") return std::nullopt;
  return R"(expected "low", "normal" or "critical")";
}

// Returns at the first problem and names its index. Example:
// [{id:"ok",title:"OK"},{id:"ok",title:"Again"}] fails with "action 1: id \"ok\" is used twice".
Problem check_actions(const json& v) {
  if (v.size() > kMaxActions) return fmt::format("more than {} actions", kMaxActions);
  std::set<std::string> seen;
  for (size_t i = 0; i < v.size(); ++i) {
    const json& action = v[i];
    const json* id = action.is_object() ? member(action, "id") : nullptr;
    const json* title = action.is_object() ? member(action, "title") : nullptr;
    if (!id || !id->is_string() || !title || !title->is_string()) {
      return fmt::format("action {}: expected {{id: string, title: string}}", i);
    }
    if (auto problem = check_id(*id)) return fmt::format("action {}: id {}", i, *problem);
    if (auto problem = check_label(*title)) return fmt::format("action {}: title {}", i, *problem);
    // "default" is what the server reports for a click on the notification itself.
    if (*id == "default") return fmt::format("action {}: the id \"default\" is reserved", i);
    if (!seen.insert(id->get<std::string>()).second) {
      return fmt::format("action {}: id {} is used twice", i, id->dump());
    }
  }
  return std::nullopt;
}

// Any finite number up to 8.64e15 in magnitude passes, fractions included; read_options rounds it.
// A past time passes too, and show then delivers at once.
Problem check_schedule(const json& v) {
  const json* at = member(v, "at");
  if (!at || !at->is_number() || !std::isfinite(at->get<double>()) ||
      std::abs(at->get<double>()) > 8.64e15) {
    return "expected {at: milliseconds since 1970-01-01 UTC}";
  }
  return std::nullopt;
}

Problem check_importance(const json& v) {
  // is_number_integer refuses a value written as 3.0, because JSON parsing stores it as a float.
  if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 5) {
    return "expected an integer from 0 to 5";
  }
  return std::nullopt;
}

// Checks each type's shape, id and actions; duplicate type ids within one call are not refused
// here.
Problem check_action_types(const json& v) {
  if (v.size() > kMaxActionTypes) return fmt::format("more than {} types", kMaxActionTypes);
  for (size_t i = 0; i < v.size(); ++i) {
    const json& type = v[i];
    const json* id = type.is_object() ? member(type, "id") : nullptr;
    const json* actions = type.is_object() ? member(type, "actions") : nullptr;
    if (!id || !id->is_string() || !actions || !actions->is_array()) {
      return fmt::format("type {}: expected {{id: string, actions: [...]}}", i);
    }
    if (auto problem = check_id(*id)) return fmt::format("type {}: id {}", i, *problem);
    if (auto problem = check_actions(*actions)) return fmt::format("type {}: {}", i, *problem);
  }
  return std::nullopt;
}

Problem check_ids(const json& v) {
  if (v.size() > kMaxIds) return fmt::format("more than {} ids", kMaxIds);
  for (const json& id : v) {
    // Ids that were never issued pass here; close and cancel later pass over them.
    if (!id.is_number_integer() || id.get<int64_t>() < 0) {
      return "expected notification ids (non-negative integers)";
    }
  }
  return std::nullopt;
}

Problem check_batch(const json& v) {
  if (v.empty()) return "expected at least one notification";
  if (v.size() > kMaxBatch) return fmt::format("more than {} notifications", kMaxBatch);
  // Built once on first call; each entry is held to the same rules as a single notify.
  static const host::CommandDef entry{"notify", notify_args()};
  for (size_t i = 0; i < v.size(); ++i) {
    if (!v[i].is_object()) return fmt::format("notification {}: expected an object", i);
    if (auto problem = host::check_args(entry, v[i])) {
      return fmt::format("notification {}: {}", i, *problem);
    }
  }
  return std::nullopt;
}

Problem check_event(const json& v) {
  const auto& e = v.get_ref<const std::string&>();
  if (e == "action" || e == "closed") return std::nullopt;
  return R"(expected "action" or "closed")";
}

// A missing or non-string member reads as empty, which is the same as not given.
std::string text_or_empty(const json& args, std::string_view key) {
  const json* value = member(args, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Relies on check_actions having passed: at() throws when id or title is absent.
std::vector<Action> read_actions(const json& list) {
  std::vector<Action> actions;
  for (const json& a : list)
    actions.push_back({a.at("id").get<std::string>(), a.at("title").get<std::string>()});
  return actions;
}

}  // namespace

const std::vector<ArgDef>& notify_args() {
  // Built once as a function-local static and shared by the notify commands and by check_batch.
  static const std::vector<ArgDef> args = {
      {"title", ArgType::String, false, check_title},
      {"body", ArgType::String, true, check_body},
      {"icon", ArgType::String, true, check_theme_name},
      {"tag", ArgType::String, true, check_label},
      {"silent", ArgType::Boolean, true},
      {"sound", ArgType::String, true, check_theme_name},
      {"urgency", ArgType::String, true, check_urgency},
      {"channelId", ArgType::String, true, check_id},
      {"actionTypeId", ArgType::String, true, check_id},
      {"actions", ArgType::Array, true, check_actions},
      {"schedule", ArgType::Object, true, check_schedule},
  };
  return args;
}

const std::vector<ArgDef>& channel_args() {
  static const std::vector<ArgDef> args = {
      {"id", ArgType::String, false, check_id},
      {"name", ArgType::String, false, check_label},
      {"description", ArgType::String, true, check_description},
      {"importance", ArgType::Number, true, check_importance},
      {"sound", ArgType::String, true, check_theme_name},
      {"silent", ArgType::Boolean, true},
  };
  return args;
}

const std::vector<ArgDef>& action_types_args() {
  static const std::vector<ArgDef> args = {{"types", ArgType::Array, false, check_action_types}};
  return args;
}

const std::vector<ArgDef>& ids_args() {
  static const std::vector<ArgDef> args = {{"ids", ArgType::Array, true, check_ids}};
  return args;
}

const std::vector<ArgDef>& batch_args() {
  static const std::vector<ArgDef> args = {{"notifications", ArgType::Array, false, check_batch}};
  return args;
}

const std::vector<ArgDef>& listener_args() {
  static const std::vector<ArgDef> args = {{"event", ArgType::String, false, check_event}};
  return args;
}

Options read_options(const json& args) {
  Options o;
  o.title = text_or_empty(args, "title");
  o.body = text_or_empty(args, "body");
  o.icon = text_or_empty(args, "icon");
  o.tag = text_or_empty(args, "tag");
  o.sound = text_or_empty(args, "sound");
  o.channel_id = text_or_empty(args, "channelId");
  o.action_type_id = text_or_empty(args, "actionTypeId");
  if (const json* u = member(args, "urgency"); u && u->is_string()) {
    // low gives 0, normal 1, and any other word 2; check_urgency admits only the three words.
    o.urgency = *u == "low" ? 0 : *u == "normal" ? 1 : 2;
  }
  if (const json* s = member(args, "silent"); s && s->is_boolean()) o.silent = s->get<bool>();
  if (const json* a = member(args, "actions"); a && a->is_array()) o.actions = read_actions(*a);
  if (const json* s = member(args, "schedule"); s && s->is_object()) {
    // Rounded to the nearest millisecond, halves away from zero; for example, 1.5 becomes 2.
    o.schedule_at = static_cast<int64_t>(std::llround(s->at("at").get<double>()));
  }
  return o;
}

Channel read_channel(const json& args) {
  // Members left out keep Channel's defaults: importance 3, not silent, no sound.
  Channel c;
  c.id = text_or_empty(args, "id");
  c.name = text_or_empty(args, "name");
  c.description = text_or_empty(args, "description");
  c.sound = text_or_empty(args, "sound");
  if (const json* i = member(args, "importance"); i && i->is_number_integer()) {
    c.importance = i->get<int>();
  }
  if (const json* s = member(args, "silent"); s && s->is_boolean()) c.silent = s->get<bool>();
  return c;
}

std::vector<ActionType> read_action_types(const json& args) {
  std::vector<ActionType> types;
  // at() throws when "types" or a member of an entry is absent, so this needs check_action_types
  // to have passed.
  for (const json& t : args.at("types")) {
    types.push_back({t.at("id").get<std::string>(), read_actions(t.at("actions"))});
  }
  return types;
}

std::optional<std::vector<int64_t>> read_ids(const json& args) {
  const json* ids = member(args, "ids");
  // Absent or null gives nullopt, which the Center reads as every notification; an empty array
  // gives an empty list that selects none.
  if (!ids || ids->is_null()) return std::nullopt;
  return ids->get<std::vector<int64_t>>();
}

json describe(int64_t id, const Options& o) {
  // Adds only non-empty strings and set optionals, and urgency goes back to its word, so the
  // output has the same shape as notify's arguments.
  json d = {{"id", id}, {"title", o.title}, {"body", o.body}};
  if (!o.icon.empty()) d["icon"] = o.icon;
  if (!o.tag.empty()) d["tag"] = o.tag;
  if (!o.sound.empty()) d["sound"] = o.sound;
  if (o.urgency) d["urgency"] = *o.urgency == 0 ? "low" : *o.urgency == 1 ? "normal" : "critical";
  if (o.silent) d["silent"] = *o.silent;
  if (!o.channel_id.empty()) d["channelId"] = o.channel_id;
  if (!o.action_type_id.empty()) d["actionTypeId"] = o.action_type_id;
  if (!o.actions.empty()) {
    json actions = json::array();
    for (const auto& a : o.actions) actions.push_back({{"id", a.id}, {"title", a.title}});
    d["actions"] = std::move(actions);
  }
  if (o.schedule_at) d["schedule"] = {{"at", *o.schedule_at}};
  return d;
}

json describe(const Channel& c) {
  // Unlike options, a channel always lists its description, importance and silence, even at their
  // defaults.
  json d = {{"id", c.id},
            {"name", c.name},
            {"description", c.description},
            {"importance", c.importance},
            {"silent", c.silent}};
  if (!c.sound.empty()) d["sound"] = c.sound;
  return d;
}

// Example: importance 3 gives 1 and 5 gives 2. Values below 0 also give 0, and values above 5 give
// 2.
uint8_t urgency_for_importance(int importance) {
  if (importance <= 2) return 0;
  if (importance <= 4) return 1;
  return 2;
}

}  // namespace vemo::services::notification
