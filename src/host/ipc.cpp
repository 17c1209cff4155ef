/*
 * Carries a call's single reply to the main thread and turns JSON into text for the page. Every
 * copy of a Responder shares one State. Its atomic flag lets only the first send through, and
 * destroying the last copy sends a rejection if nothing was sent. Serialising either dumps the
 * value directly or, when a member order is given, walks it recursively and writes the named
 * members of each object first.
 */
#include "host/ipc.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/json_member.h"
#include "host/app.h"

namespace vemo::host {

Responder::Responder(App& app, std::string command, Deliver deliver)
    : state_(std::make_shared<State>(app, std::move(command), std::move(deliver))) {}

void Responder::resolve(nlohmann::json value, MemberOrder member_order) const {
  state_->send(Reply{true, std::move(value), member_order});
}

void Responder::reject(std::string message) const {
  state_->send(Reply{false, nlohmann::json(std::move(message))});
}

void Responder::reply(Reply reply) const {
  state_->send(std::move(reply));
}

void Responder::State::send(Reply reply) {
  // exchange sets the flag and reports whether it was already set, so senders racing on different
  // threads deliver only once.
  if (sent.exchange(true)) return;
  // Moving deliver out is possible because it runs at most once: every later send returns early
  // above.
  app.run_on_main_thread([deliver = std::move(deliver), reply = std::move(reply)]() mutable {
    deliver(std::move(reply));
  });
}

Responder::State::~State() {
  // Runs when the last Responder copy goes. Reached without a reply, the page's promise rejects
  // naming the command, e.g. "command foo ended without a reply".
  if (!sent.load()) {
    send(Reply{false, nlohmann::json(fmt::format("command {} ended without a reply", command))});
  }
}

std::string command_not_found(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

std::string acl_refusal(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

namespace {

std::string dump(const nlohmann::json& value) {
  // Indent -1 writes compact text. The replace handler writes U+FFFD for invalid UTF-8 instead of
  // throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void write_ordered(std::string& out, const nlohmann::json& value, MemberOrder order) {
  if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      write_ordered(out, element, order);
    }
    out += ']';
    return;
  }
  if (!value.is_object()) {
    out += dump(value);
    return;
  }
  out += '{';
  bool first = true;
  auto member = [&](const std::string& key, const nlohmann::json& element) {
    if (!first) out += ',';
    first = false;
    out += dump(nlohmann::json(key));
    out += ':';
    write_ordered(out, element, order);
  };
  // Named members go first, in the given order, skipping names the object lacks; the same order
  // applies to objects at every depth.
  for (std::string_view key : order) {
    if (const nlohmann::json* element = base::member(value, key))
      member(std::string(key), *element);
  }
  // The remaining members follow in the object's own order, which is sorted by key. For example,
  // order {"b"} on {a:1,b:2,c:3} gives {"b":2,"a":1,"c":3}.
  for (const auto& [key, element] : value.items()) {
    if (std::ranges::find(order, key) == order.end()) member(key, element);
  }
  out += '}';
}

}  // namespace

std::string to_json_text(const nlohmann::json& value, MemberOrder member_order) {
  // With no order this is the plain dump, which lists members sorted by key.
  if (member_order.empty()) return dump(value);
  std::string out;
  write_ordered(out, value, member_order);
  return out;
}

}  // namespace vemo::host
