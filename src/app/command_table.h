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
#include "host/command_def.h"
#include "host/ipc.h"

namespace vemo::app {

using host::ArgDef;
using host::ArgType;
using host::check_args;
using host::CommandCall;
using host::CommandDef;
using host::CommandFn;
using host::CommandResult;
using host::DeferredFn;
using host::RunsOn;

std::span<const CommandDef> command_table();
// Exact, case-sensitive look-up; nullptr for names not in the table.
const CommandDef* find_command(std::string_view name);

// The invoke handler the application is built with.
bool dispatch_command(host::App& app, const host::Invocation& call,
                      const host::Responder& responder);

// Registers the table with the application being built.
void register_commands(host::Builder& builder);

}  // namespace vemo::app
