#pragma once
// Which of WebKit's inspector variables a launch may keep. WebKit opens a server for each one it
// finds (WEBKIT_INSPECTOR_SERVER for the remote inspector and automation, and
// WEBKIT_INSPECTOR_HTTP_SERVER for the inspector's web frontend), and whoever reaches either
// address gets script access to the program's pages. So only a launch WebKitWebDriver made keeps
// them, and then only at an address reachable from this machine alone.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vemo::host::gtk::automation {

inline constexpr std::string_view kArgument = "--automation";
inline constexpr std::string_view kInspectorServerVariable = "WEBKIT_INSPECTOR_SERVER";
inline constexpr std::string_view kInspectorHttpServerVariable = "WEBKIT_INSPECTOR_HTTP_SERVER";

// "host:port" with a loopback host (127.0.0.0/8 in dotted decimal, "[::1]" or "localhost") and a
// port from 1 to 65535 in plain decimal digits. Every other address, also a wildcard ("0.0.0.0",
// "[::]") or a name that the resolver might map anywhere, is refused.
bool is_loopback_address(std::string_view address);

// The inspector variables as this launch found them.
struct InspectorVariables {
  std::optional<std::string_view> server;
  std::optional<std::string_view> http_server;
};

struct InspectorDecision {
  bool driven = false;
  bool keep_server = false;
  bool keep_http_server = false;
};

// True when the arguments (the program path first) ask for automation and the driver's inspector
// address is set and names a loopback address with a port.
bool driver_started(std::span<const std::string> arguments,
                    std::optional<std::string_view> inspector_server);

// Driven: both variables stay where they name a loopback address. Not driven: neither stays.
InspectorDecision decide(std::span<const std::string> arguments,
                         const InspectorVariables& variables);

}  // namespace vemo::host::gtk::automation
