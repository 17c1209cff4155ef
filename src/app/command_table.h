#pragma once
// The page's own commands: one table entry per command naming its argument keys, where it runs
// and the function that does its work, and the dispatch every call of the table goes through.
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/app.h"
#include "host/ipc.h"

namespace vemo::app {

// "main": runs to completion on the main thread inside the dispatch. "task": runs on the worker
// pool; the reply is posted back to the main thread. "deferred": starts on the main thread inside
// the dispatch and replies later from the main loop, holding no thread while it waits (a popup
// menu waits for the user: a worker held for that would be taken from every other command).
enum class RunsOn { Main, Task, Deferred };

enum class ArgType { String, Boolean, Number, Object, Array, Any };

struct ArgSpec {
  std::string_view key;
  ArgType type = ArgType::String;
  // An optional argument may be missing or null; it is then absent.
  bool optional = false;
  // A deeper check of the value once its type fits (the reason, or nothing when it is valid).
  std::optional<std::string> (*check)(const nlohmann::json& value) = nullptr;
};

// What a command function gets: its arguments, already checked against its ArgSpecs, and the
// application and calling window the host supplies.
class CommandCall {
 public:
  CommandCall(host::App& app, const host::Invocation& call) : app_(app), call_(call) {}

  host::App& app() const { return app_; }
  const std::string& command() const { return call_.command; }
  const std::string& window_label() const { return call_.window_label; }
  // The whole argument object, for a command that reads its arguments itself.
  const nlohmann::json& args() const { return call_.args; }
  // The calling window, if it still exists.
  std::shared_ptr<host::Window> window() const { return app_.window(call_.window_label); }

  // Required arguments, by key (their type was checked before the command ran).
  const std::string& string(std::string_view key) const;
  bool boolean(std::string_view key) const;
  const nlohmann::json& value(std::string_view key) const;
  // An optional argument: nullptr when it is missing or null.
  const nlohmann::json* optional(std::string_view key) const;

 private:
  host::App& app_;
  const host::Invocation& call_;
};

// The outcome of a command: its JSON result (null for nothing), or the message the page gets.
using CommandResult = Result<nlohmann::json>;
using CommandFn = CommandResult (*)(const CommandCall&);
// A deferred command: replies through `responder` when its work ends.
using DeferredFn = void (*)(const CommandCall&, const host::Responder& responder);

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;  // read in this order; the first that fails ends the call
  RunsOn runs_on = RunsOn::Main;
  CommandFn run = nullptr;     // nullptr: "Command {} not found" until the command exists
  DeferredFn start = nullptr;  // in place of `run` for RunsOn::Deferred
};

std::span<const CommandSpec> command_table();
// Exact, case-sensitive look-up; nullptr for names not in the table.
const CommandSpec* find_command(std::string_view name);

// The invoke handler the application is built with.
bool dispatch_command(host::App& app, const host::Invocation& call,
                      const host::Responder& responder);

// The reason the arguments do not fit `spec`, worded for the page, or nothing.
std::optional<std::string> check_args(const CommandSpec& spec, const nlohmann::json& args);

// Registers the table with the application being built.
void register_commands(host::Builder& builder);

}  // namespace vemo::app
