#include "host/ipc.h"

#include <fmt/format.h>

#include "host/app.h"

namespace vemo::host {

Responder::Responder(App& app, std::string command, Deliver deliver)
    : state_(std::make_shared<State>(app, std::move(command), std::move(deliver))) {}

void Responder::resolve(nlohmann::json value) const {
  state_->send(Reply{true, std::move(value)});
}

void Responder::reject(std::string message) const {
  state_->send(Reply{false, nlohmann::json(std::move(message))});
}

void Responder::reply(Reply reply) const {
  state_->send(std::move(reply));
}

void Responder::State::send(Reply reply) {
  if (sent.exchange(true)) return;
  app.run_on_main_thread([deliver = std::move(deliver), reply = std::move(reply)]() mutable {
    deliver(std::move(reply));
  });
}

Responder::State::~State() {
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

std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vemo::host
