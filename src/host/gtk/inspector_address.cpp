/*
 * Decides whether this launch was started by the automation driver and which inspector addresses
 * it may keep. is_loopback_address splits at the last colon and checks host and port apart;
 * driver_started needs such an address plus the automation argument; decide keeps the HTTP server
 * address only for a driven launch.
 */
#include "host/gtk/inspector_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

namespace vemo::host::gtk::automation {
namespace {

bool is_port(std::string_view text) {
  // A leading zero is refused, so "0" and "080" fail; five digits still allow "70000", which the
  // final comparison rejects.
  if (text.empty() || text.size() > 5 || text.front() == '0') return false;
  if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return false;
  unsigned value = 0;
  for (const char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
  return value <= 65535;
}

// inet_pton takes dotted decimal only (no "127.1", no octal or hex parts) and the IPv6 text
// forms, so what passes here is what the socket will be bound to.
bool is_loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  // Splitting at the last colon leaves "[::1]:9222" with host "[::1]", so IPv6 needs its brackets
  // here.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    const std::string inner(host.substr(1, host.size() - 2));
    in6_addr address{};
    return ::inet_pton(AF_INET6, inner.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
  }
  const std::string text(host);
  in_addr address{};
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1 &&
         (ntohl(address.s_addr) >> 24) == IN_LOOPBACKNET;
}

}  // namespace

bool is_loopback_address(std::string_view address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  return is_loopback_host(address.substr(0, colon)) && is_port(address.substr(colon + 1));
}

bool driver_started(std::span<const std::string> arguments,
                    std::optional<std::string_view> inspector_server) {
  if (!inspector_server || !is_loopback_address(*inspector_server)) return false;
  // Index 0 is the program path, so it never counts as the argument.
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == kArgument) return true;
  }
  return false;
}

InspectorDecision decide(std::span<const std::string> arguments,
                         const InspectorVariables& variables) {
  InspectorDecision decision;
  decision.driven = driver_started(arguments, variables.server);
  if (!decision.driven) return decision;
  decision.keep_server = true;
  decision.keep_http_server = variables.http_server && is_loopback_address(*variables.http_server);
  return decision;
}

}  // namespace vemo::host::gtk::automation
