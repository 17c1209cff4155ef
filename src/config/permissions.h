#pragma once
// The permission tables compiled into the program: which commands a page may call, from which
// window and from which address. Read-only for the life of the process.
#include <span>
#include <string>
#include <string_view>

#include "host/context.h"

namespace vemo::config {

// Where the calling page comes from: the embedded frontend (served under kAssetScheme) or any
// other address.
enum class ExecutionContext { Local, Remote };

struct Grant {
  ExecutionContext context = ExecutionContext::Local;
  std::string_view url_pattern;  // Remote only
  std::span<const std::string_view> windows;
  std::span<const std::string_view> webviews;
};

struct AllowedCommand {
  std::string_view name;  // bare for the shell's own commands, else "plugin:<service>|<command>"
  std::span<const Grant> grants;
};

// A permission a service publishes, kept for reference by name; only the grants decide a check.
struct PublishedPermission {
  std::string_view service;  // "vemo-agent" for the shell's own commands
  std::string_view name;     // "allow-open-path", "default", ...
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
};

// The service name under which the shell's own permissions are published.
inline constexpr std::string_view kShellService = "vemo-agent";

std::span<const AllowedCommand> allowed_commands();
std::span<const PublishedPermission> published_permissions();
// nullptr when `name` is not in the allowed-command table.
const AllowedCommand* find_allowed_command(std::string_view name);

using host::Caller;

// True when the page may call `command`. The host answers a refused call with
// host::acl_refusal(command).
bool command_allowed(std::string_view command, const Caller& caller);

// --- the matching rules, exposed for their tests ---
// Shell-style glob: '*' any run of characters, '?' one character, everything else literal.
bool glob_match(std::string_view pattern, std::string_view text);
// True when `url` is content the host serves itself (vemo://localhost/...).
bool is_local_url(std::string_view url);
// Matches a full page address against a pattern such as "http://127.0.0.1:*/*": scheme and host
// exactly, the port by glob (an absent port is the empty text), the path by glob; the query and
// fragment are not constrained.
bool url_pattern_match(std::string_view pattern, std::string_view url);

}  // namespace vemo::config
