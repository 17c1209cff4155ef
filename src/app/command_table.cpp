#include "app/command_table.h"

#include <fmt/format.h>

#include <exception>
#include <unordered_map>

#include "app/api_token.h"
#include "app/open_commands.h"
#include "app/popup_command.h"
#include "app/theme_command.h"
#include "app/window_commands.h"
#include "base/json_member.h"
#include "native_prefs/cache.h"
#include "shell/close_quit.h"
#include "shell/desktop_open.h"
#include "shell/reveal.h"

namespace vemo::app {

// The fifteen commands. Commands whose work is not built yet name no function and are answered
// "Command {} not found"; plugging one in means naming its function here.
std::span<const CommandSpec> command_table() {
  static const std::vector<CommandSpec> table = {
      {"quit_app", {}, RunsOn::Main, [](const CommandCall& c) { return shell::quit_app(c.app()); }},
      {"set_ui_theme", {{"theme"}}, RunsOn::Main, set_ui_theme_command},
      {"open_external_url", {{"url"}}, RunsOn::Main, open_external_url},
      {"app_ready",
       {{"reason", ArgType::String, true}},
       RunsOn::Main,
       [](const CommandCall& c) {
         const nlohmann::json* reason = c.optional("reason");
         return shell::app_ready(c.app(),
                                 reason ? std::optional(reason->get<std::string>()) : std::nullopt);
       }},
      {"reveal_item_in_dir",
       {{"path"}},
       RunsOn::Main,
       [](const CommandCall& c) {
         return null_or_error(shell::desktop_open::reveal_path(c.string("path")));
       }},
      {"show_main_window_cmd",
       {},
       RunsOn::Main,
       [](const CommandCall& c) { return shell::show_main_window_cmd(c.app()); }},
      {"window_painted",
       {},
       RunsOn::Main,
       [](const CommandCall& c) { return shell::window_painted(c.app()); }},
      {"get_desktop_api_token",
       {},
       RunsOn::Main,
       [](const CommandCall& c) -> CommandResult {
         auto token = c.app().try_state<DesktopApiToken>();
         if (!token) return fail(token.error());
         return (*token)->token;
       }},
      {"list_apps_for_file", {{"path"}}, RunsOn::Task, list_apps_for_file},
      {"open_log_dir", {}, RunsOn::Main, open_log_dir},
      {"open_path",
       {{"path"}},
       RunsOn::Main,
       [](const CommandCall& c) {
         return null_or_error(shell::desktop_open::open_path_macos(c.string("path")));
       }},
      {"open_path_with",
       {{"path"}, {"app"}},
       RunsOn::Task,
       [](const CommandCall& c) {
         return null_or_error(
             shell::desktop_open::open_path_with_app_macos(c.string("path"), c.string("app")));
       }},
      {"set_close_quits",
       {{"quit", ArgType::Boolean}},
       RunsOn::Main,
       [](const CommandCall& c) { return shell::set_close_quits(c.app(), c.boolean("quit")); }},
      // The command reads its entries and "at" itself, once ("at" only after "items").
      {"show_popup_menu",
       {{"items", ArgType::Array}, {"at", ArgType::Any, true}},
       RunsOn::Deferred,
       nullptr,
       show_popup_menu_command},
      {"clear_app_cache",
       {},
       RunsOn::Task,
       [](const CommandCall& c) { return native_prefs::clear_app_cache(c.app()); }},
  };
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, const CommandSpec*>();
    for (const auto& spec : command_table()) map->emplace(spec.name, &spec);
    return map;
  }();
  auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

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
  std::string shown = value.type_name();
  if (value.is_primitive() && !value.is_null()) {
    std::string text = host::to_json_text(value);
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    shown += " " + text;
  }
  return fmt::format("invalid type: {}, expected {}", shown, expected(type));
}

void run_command(const CommandSpec& spec, host::App& app, const host::Invocation& call,
                 const host::Responder& responder) {
  if (auto error = check_args(spec, call.args)) return responder.reject(*error);
  CommandResult result = spec.run(CommandCall(app, call));
  if (result) {
    responder.resolve(std::move(*result));
  } else {
    responder.reject(std::move(result.error()));
  }
}

}  // namespace

std::optional<std::string> check_args(const CommandSpec& spec, const nlohmann::json& args) {
  for (const ArgSpec& arg : spec.args) {
    const nlohmann::json* value = member(args, arg.key);
    std::string reason;
    if (!value || (arg.optional && value->is_null())) {
      if (arg.optional) continue;
      reason = fmt::format("command {} missing required key {}", spec.name, arg.key);
    } else if (!fits(arg.type, *value)) {
      reason = type_mismatch(arg.type, *value);
    } else if (arg.check) {
      if (auto problem = arg.check(*value)) reason = std::move(*problem);
    }
    if (!reason.empty()) {
      return fmt::format("invalid args `{}` for command `{}`: {}", arg.key, spec.name, reason);
    }
  }
  return std::nullopt;
}

bool dispatch_command(host::App& app, const host::Invocation& call,
                      const host::Responder& responder) {
  const CommandSpec* spec = find_command(call.command);
  if (!spec || !(spec->run || spec->start)) return false;
  if (spec->runs_on == RunsOn::Deferred) {
    if (auto error = check_args(*spec, call.args)) {
      responder.reject(*error);
    } else {
      spec->start(CommandCall(app, call), responder);
    }
    return true;
  }
  if (spec->runs_on == RunsOn::Main) {
    // A command that throws is a failed command, not a failed program.
    try {
      run_command(*spec, app, call, responder);
    } catch (const std::exception& e) {
      responder.reject(fmt::format("command {} failed: {}", spec->name, e.what()));
    } catch (...) {
      responder.reject(fmt::format("command {} failed", spec->name));
    }
    return true;
  }
  app.spawn_blocking([spec, &app, call, responder] {
    try {
      run_command(*spec, app, call, responder);
    } catch (const std::exception& e) {
      responder.reject(fmt::format("task for command {} failed: {}", spec->name, e.what()));
    } catch (...) {
      responder.reject(fmt::format("task for command {} failed", spec->name));
    }
  });
  return true;
}

void register_commands(host::Builder& builder) {
  builder.invoke_handler(dispatch_command);
}

const std::string& CommandCall::string(std::string_view key) const {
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
  return value && !value->is_null() ? value : nullptr;
}

}  // namespace vemo::app
