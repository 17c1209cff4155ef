// The "path" service: the pure path functions, and the folders the page may name.
#include <fmt/format.h>

#include <filesystem>
#include <vector>

#include "host/app.h"
#include "host/builtins/base_directory.h"
#include "host/builtins/path_functions.h"
#include "host/builtins/replies.h"
#include "host/builtins/services.h"

namespace vemo::host::builtins {
namespace {

using nlohmann::json;

// Returns the first problem in array order; an empty array has none.
std::optional<std::string> check_paths(const json& value) {
  for (const auto& part : value) {
    if (!part.is_string()) return "expected an array of strings";
    if (auto problem = check_path(part)) return problem;
  }
  return std::nullopt;
}

std::vector<std::string> paths_arg(const CommandCall& call) {
  // The conversion to a vector of strings holds for an array of strings, which kPaths' checker
  // requires of each element.
  return call.value("paths").get<std::vector<std::string>>();
}

// Shared by the single-path commands. resolve_directory declares its own "path" with true in the
// third field and reads it through optional().
const ArgDef kPath{"path", ArgType::String, false, check_path};
const ArgDef kPaths{"paths", ArgType::Array, false, check_paths};

CommandResult resolve_directory(const CommandCall& call) {
  // An unknown directory name fails with base_directory's own message.
  auto base = base_directory(call.app().paths(), call.string("directory"));
  if (!base) return fail(base.error());
  std::string resolved = base->string();
  if (const json* below = call.optional("path")) {
    const auto& relative = below->get_ref<const std::string&>();
    // Joining would not restart at an absolute part ("/etc" would land under the base as base +
    // "/etc"), so the call fails instead.
    if (path::is_absolute(relative)) {
      return fail(
          "invalid args `path` for command `resolve_directory`: the path must be relative "
          "to the directory");
    }
    // join normalizes, so "a/./b" below the base becomes base + "/a/b".
    resolved = path::join(std::vector<std::string>{resolved, relative});
  }
  return path_reply(resolved);
}

CommandResult resolve(const CommandCall& call) {
  std::error_code ec;
  // With the error_code overload, an unknown current folder becomes a failure reply instead of an
  // exception.
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return fail(fmt::format("the current folder is unknown: {}", ec.message()));
  // cwd is used only when none of the parts is absolute.
  return path_reply(path::resolve(paths_arg(call), cwd.string()));
}

const CommandDef kCommands[] = {
    {"basename",
     {kPath, {"ext", ArgType::String, true}},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       const json* ext = c.optional("ext");
       // Without "ext" the suffix is empty and nothing is removed.
       return path_reply(
           path::basename(c.string("path"), ext ? ext->get_ref<const std::string&>() : ""));
     }},
    {"dirname",
     {kPath},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       return path_reply(path::dirname(c.string("path")));
     }},
    {"extname",
     {kPath},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       return path_reply(path::extname(c.string("path")));
     }},
    {"is_absolute",
     {kPath},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       // Answers a plain JSON boolean rather than a path reply.
       return json(path::is_absolute(c.string("path")));
     }},
    {"join",
     {kPaths},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult { return path_reply(path::join(paths_arg(c))); }},
    {"normalize",
     {kPath},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       return path_reply(path::normalize(c.string("path")));
     }},
    {"resolve", {kPaths}, RunsOn::Main, resolve},
    {"resolve_directory",
     {{"directory"}, {"path", ArgType::String, true, check_path}},
     RunsOn::Main,
     resolve_directory},
};

}  // namespace

std::span<const CommandDef> path_commands() {
  return kCommands;
}

}  // namespace vemo::host::builtins
