/*
 * Checks a call's arguments against its CommandDef, runs the command on the main thread, on the
 * worker pool or as a deferred start, and turns its result or exception into exactly one responder
 * reply. service_from_table indexes a table by name once. Its handler returns false for an unknown
 * name or for a def with no function, which leaves the "not found" answer to its caller.
 */
#include "host/command_def.h"

#include <fmt/format.h>

#include <exception>
#include <unordered_map>

#include "base/json_member.h"

namespace vemo::host {

namespace {

using base::member;

bool fits(ArgType type, const nlohmann::json& value) {
  switch (type) {
    case ArgType::String:
      return value.is_string();
    case ArgType::Boolean:
      return value.is_boolean();
    case ArgType::Number:
      return value.is_number();
    case ArgType::Object:
      return value.is_object();
    case ArgType::Array:
      return value.is_array();
    case ArgType::Any:
      return true;
  }
  // Reached only for a value outside the listed enumerators.
  return false;
}

std::string_view expected(ArgType type) {
  switch (type) {
    case ArgType::String:
      return "a string";
    case ArgType::Boolean:
      return "a boolean";
    case ArgType::Number:
      return "a number";
    case ArgType::Object:
      return "an object";
    case ArgType::Array:
      return "an array";
    case ArgType::Any:
      return "any value";
  }
  return "";
}

// "invalid type: string \"true\", expected a boolean": what was sent, then what was wanted.
std::string type_mismatch(ArgType type, const nlohmann::json& value) {
  // For example, the value "true" sent for a Boolean gives `invalid type: string "true", expected
  // a boolean`. Null, objects and arrays show only their type name. Text longer than 40 characters
  // is cut to 37 plus "...", which is 40 in all.
  std::string shown = value.type_name();
  if (value.is_primitive() && !value.is_null()) {
    std::string text = to_json_text(value);
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    shown += " " + text;
  }
  return fmt::format("invalid type: {}, expected {}", shown, expected(type));
}

void run_command(const CommandDef& def, App& app, const Invocation& call,
                 const Responder& responder) {
  // The arguments are checked before `run`, so the CommandCall accessors may dereference the keys
  // the command declared.
  if (auto error = check_args(def, call.args)) return responder.reject(*error);
  CommandResult result = def.run(CommandCall(app, call));
  if (result) {
    responder.resolve(std::move(*result), def.member_order);
  } else {
    responder.reject(std::move(result.error()));
  }
}

}  // namespace

// Arguments are checked in ArgDef order and the first failure wins. Keys the def does not declare
// are never looked at. A null sent for a required argument is not taken as missing: it reaches
// fits(), e.g. "invalid type: null, expected a string". A `check` runs only once the type fits, so
// it may read the value as that type.
std::optional<std::string> check_args(const CommandDef& def, const nlohmann::json& args) {
  for (const ArgDef& arg : def.args) {
    const nlohmann::json* value = member(args, arg.key);
    std::string reason;
    if (!value || (arg.optional && value->is_null())) {
      if (arg.optional) continue;
      reason = fmt::format("command {} missing required key {}", def.name, arg.key);
    } else if (!fits(arg.type, *value)) {
      reason = type_mismatch(arg.type, *value);
    } else if (arg.check) {
      if (auto problem = arg.check(*value)) reason = std::move(*problem);
    }
    if (!reason.empty()) {
      return fmt::format("invalid args `{}` for command `{}`: {}", arg.key, def.name, reason);
    }
  }
  return std::nullopt;
}

bool run_command_def(const CommandDef& def, App& app, const Invocation& call,
                     const Responder& responder) {
  // With neither function set, the caller answers the command as not found.
  if (!(def.run || def.start)) return false;
  // A deferred command bypasses run_command, so it checks its arguments here. On success `start`
  // alone is responsible for the later reply.
  if (def.runs_on == RunsOn::Deferred) {
    if (auto error = check_args(def, call.args)) {
      responder.reject(*error);
    } else {
      def.start(CommandCall(app, call), responder);
    }
    return true;
  }
  if (def.runs_on == RunsOn::Main) {
    // A command that throws is a failed command, not a failed program.
    try {
      run_command(def, app, call, responder);
    } catch (const std::exception& e) {
      responder.reject(fmt::format("command {} failed: {}", def.name, e.what()));
    } catch (...) {
      responder.reject(fmt::format("command {} failed", def.name));
    }
    return true;
  }
  // `def` and `app` are captured by reference, so the table and the application must outlive the
  // task. The invocation and responder are captured by value, because the dispatch returns before
  // the task runs.
  app.spawn_blocking([&def, &app, call, responder] {
    try {
      run_command(def, app, call, responder);
    } catch (const std::exception& e) {
      responder.reject(fmt::format("task for command {} failed: {}", def.name, e.what()));
    } catch (...) {
      responder.reject(fmt::format("task for command {} failed", def.name));
    }
  });
  return true;
}

ServiceHandler service_from_table(std::span<const CommandDef> table) {
  // The keys view the table's own names, so the table must outlive the handler. With a duplicate
  // name, emplace keeps the first entry.
  auto index = std::make_shared<std::unordered_map<std::string_view, const CommandDef*>>();
  for (const auto& def : table) index->emplace(def.name, &def);
  return [index](App& app, std::string_view command, const Invocation& call,
                 const Responder& responder) {
    auto it = index->find(command);
    return it != index->end() && run_command_def(*it->second, app, call, responder);
  };
}

const std::string& CommandCall::string(std::string_view key) const {
  // Presumes `key` was declared as a required String argument and has been checked. For any other
  // key, member() is dereferenced unchecked.
  return member(call_.args, key)->get_ref<const std::string&>();
}

bool CommandCall::boolean(std::string_view key) const {
  return member(call_.args, key)->get<bool>();
}

const nlohmann::json& CommandCall::value(std::string_view key) const {
  return *member(call_.args, key);
}

const nlohmann::json* CommandCall::optional(std::string_view key) const {
  const nlohmann::json* value = member(call_.args, key);
  // A null value counts as absent, matching how check_args skips a null optional argument.
  return value && !value->is_null() ? value : nullptr;
}

}  // namespace vemo::host
