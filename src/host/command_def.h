#pragma once
// One command the page may call, described once: its argument keys and types, where it runs and
// the function that does its work. The program's own command table and every service answer
// through the same description and the same dispatch, so argument errors read alike everywhere.
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/app.h"
#include "host/ipc.h"

namespace vemo::host {

// "main": runs to completion on the main thread inside the dispatch. "task": runs on the worker
// pool; the reply is posted back to the main thread. "deferred": starts on the main thread inside
// the dispatch and replies later from the main loop, holding no thread while it waits (a popup
// menu waits for the user: a worker held for that would be taken from every other command).
enum class RunsOn { Main, Task, Deferred };

enum class ArgType { String, Boolean, Number, Object, Array, Any };

struct ArgDef {
  std::string_view key;
  ArgType type = ArgType::String;
  // An optional argument may be missing or null; it is then absent.
  bool optional = false;
  // A deeper check of the value once its type fits (the reason, or nothing when it is valid).
  std::optional<std::string> (*check)(const nlohmann::json& value) = nullptr;
};

// What a command function gets: its arguments, already checked against its ArgDefs, and the
// application and calling window the host supplies.
class CommandCall {
 public:
  CommandCall(App& app, const Invocation& call) : app_(app), call_(call) {}

  App& app() const { return app_; }
  const std::string& command() const { return call_.command; }
  const std::string& window_label() const { return call_.window_label; }
  // The calling webview, to which a channel argument belongs.
  const std::string& webview_label() const { return call_.webview_label; }
  // The whole argument object, for a command that reads its arguments itself.
  const nlohmann::json& args() const { return call_.args; }
  // The calling window, if it still exists.
  std::shared_ptr<Window> window() const { return app_.window(call_.window_label); }

  // Required arguments, by key (their type was checked before the command ran).
  const std::string& string(std::string_view key) const;
  bool boolean(std::string_view key) const;
  const nlohmann::json& value(std::string_view key) const;
  // An optional argument: nullptr when it is missing or null.
  const nlohmann::json* optional(std::string_view key) const;

 private:
  App& app_;
  const Invocation& call_;
};

// The outcome of a command: its JSON result (null for nothing), or the message the page gets.
using CommandResult = Result<nlohmann::json>;
using CommandFn = CommandResult (*)(const CommandCall&);
// A deferred command: replies through `responder` when its work ends.
using DeferredFn = void (*)(const CommandCall&, const Responder& responder);

struct CommandDef {
  std::string_view name;
  std::vector<ArgDef> args;  // read in this order; the first that fails ends the call
  RunsOn runs_on = RunsOn::Main;
  CommandFn run = nullptr;     // nullptr: "Command {} not found" until the command exists
  DeferredFn start = nullptr;  // in place of `run` for RunsOn::Deferred
  MemberOrder member_order{};  // the order the answer's objects list their members in
};

// The reason the arguments do not fit `def`, worded for the page, or nothing.
std::optional<std::string> check_args(const CommandDef& def, const nlohmann::json& args);

// Checks the arguments and runs `def` where it says, answering through `responder`; a command
// that throws is a failed command, not a failed program. False when `def` has no function yet.
bool run_command_def(const CommandDef& def, App& app, const Invocation& call,
                     const Responder& responder);

// A service answering "plugin:<name>|<command>" from `table` (looked up by exact name); the
// table must outlive the application.
ServiceHandler service_from_table(std::span<const CommandDef> table);

}  // namespace vemo::host
