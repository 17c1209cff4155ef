// The application's side of the page bridge: the permission check, routing to handlers and
// services, events and channels.
#include <fmt/format.h>

#include "base/json_member.h"
#include "host/app.h"
#include "host/bridge_script.h"

namespace vemo::host {
namespace {

// Service commands have the form "plugin:<service>|<command>". For example, "plugin:event|listen"
// names the service "event" and the command "listen".
constexpr std::string_view kServicePrefix = "plugin:";
// Messages above this size travel by the exempt fetch command instead of inside a script.
constexpr size_t kInlineChannelBytes = size_t{8} * 1024;

using base::member;

// Fails with kInvalidEventName when "event" is missing, is not a string, or is refused by
// valid_event_name.
Result<std::string> event_arg(const nlohmann::json& args) {
  const auto* event = member(args, "event");
  if (!event || !event->is_string() || !valid_event_name(event->get_ref<const std::string&>())) {
    return fail(std::string(kInvalidEventName));
  }
  return event->get<std::string>();
}

Result<uint64_t> id_arg(const nlohmann::json& args, std::string_view key) {
  const auto* id = member(args, key);
  // The signed check comes before the unsigned read, so -1 is refused instead of wrapping to a
  // huge id. A fraction such as 1.5 fails is_number_integer.
  if (!id || !id->is_number_integer() || id->get<int64_t>() < 0) {
    return fail(fmt::format("invalid args `{}`: expected a non-negative integer", key));
  }
  return id->get<uint64_t>();
}

// Where emit_to sends an event: a label (of a window or its webview, which are named alike), or
// an object {kind, label?}. "Any" and "App" reach every listening page (the answer is nothing).
Result<std::optional<std::string>> event_target(const nlohmann::json& args) {
  constexpr std::string_view kExpected =
      "invalid args `target`: expected a label or {kind, label} with kind \"Any\", \"App\", "
      "\"AnyLabel\", \"Window\", \"Webview\" or \"WebviewWindow\"";
  const auto* target = member(args, "target");
  // A bare string is taken as the label itself.
  if (target && target->is_string()) return std::optional(target->get<std::string>());
  if (!target || !target->is_object()) return fail(std::string(kExpected));
  const auto* kind = member(*target, "kind");
  const auto* label = member(*target, "label");
  // An answer with no label means the event goes to every listening page.
  if (kind && kind->is_string() && (*kind == "Any" || *kind == "App")) {
    return std::optional<std::string>();
  }
  // A missing kind counts as labelled, so {"label": "main"} alone names "main". A kind that is
  // unknown or not a string fails.
  const bool labelled =
      !kind || (kind->is_string() && (*kind == "AnyLabel" || *kind == "Window" ||
                                      *kind == "Webview" || *kind == "WebviewWindow"));
  if (!labelled || !label || !label->is_string()) return fail(std::string(kExpected));
  return std::optional(label->get<std::string>());
}

}  // namespace

void App::route_call(const Invocation& call, const Responder& responder) {
  // The fetch command skips the permission check. It hands over the stored message and erases it,
  // so each key can be read once and a second fetch is rejected.
  if (call.command == kFetchChannelDataCommand) {
    auto key = id_arg(call.args, "key");
    if (!key) return responder.reject(key.error());
    // Shares this mutex with send_to_channel, which stores messages from whichever thread sends
    // them.
    std::lock_guard lock(channel_data_mutex_);
    auto it = channel_data_.find(*key);
    if (it == channel_data_.end()) return responder.reject("no channel data under this key");
    auto data = std::move(it->second);
    channel_data_.erase(it);
    return responder.resolve(std::move(data));
  }
  const Caller caller{call.window_label, call.webview_label, call.url};
  // Without a permission callback, every command except the fetch is refused.
  if (!context_.command_allowed || !context_.command_allowed(call.command, caller)) {
    return responder.reject(acl_refusal(call.command));
  }
  const std::string_view name = call.command;
  if (name.starts_with(kServicePrefix)) {
    const size_t bar = name.find('|');
    // A prefixed name with no '|', an unknown service, or a handler that returns false all end in
    // command_not_found below.
    if (bar != std::string_view::npos) {
      const std::string_view service =
          name.substr(kServicePrefix.size(), bar - kServicePrefix.size());
      auto it = handlers_.services.find(service);
      if (it != handlers_.services.end() &&
          it->second(*this, name.substr(bar + 1), call, responder))
        return;
    }
  } else if (handlers_.invoke && handlers_.invoke(*this, call, responder)) {
    return;
  }
  responder.reject(command_not_found(call.command));
}

void App::register_event_service() {
  // insert_or_assign replaces any "event" service registered before.
  handlers_.services.insert_or_assign(
      "event",
      [](App& app, std::string_view command, const Invocation& call, const Responder& responder) {
        // The event is read for every command. Its error is reported only by the four commands
        // below, and any other command returns false so route_call answers "not found".
        auto event = event_arg(call.args);
        if (command == "listen" || command == "unlisten") {
          if (!event) return responder.reject(event.error()), true;
          // Both ids are the page's own listener id. The page sends it as "handler" to listen and
          // as "eventId" to unlisten.
          auto id = id_arg(call.args, command == "listen" ? "handler" : "eventId");
          if (!id) return responder.reject(id.error()), true;
          if (command == "listen") {
            app.listeners_.listen(call.webview_label, *event, *id);
            responder.resolve(*id);
          } else {
            app.listeners_.unlisten(call.webview_label, *event, *id);
            responder.resolve();
          }
          return true;
        }
        if (command == "emit" || command == "emit_to") {
          if (!event) return responder.reject(event.error()), true;
          const auto* payload = member(call.args, "payload");
          // A missing payload is sent as JSON null.
          nlohmann::json value = payload ? *payload : nlohmann::json();
          if (command == "emit") {
            app.emit(*event, value);
          } else {
            auto target = event_target(call.args);
            if (!target) return responder.reject(target.error()), true;
            if (*target) {
              app.emit_to(**target, *event, value);
            } else {
              app.emit(*event, value);
            }
          }
          responder.resolve();
          return true;
        }
        return false;
      });
}

// Searches linearly under windows_mutex_ and returns null when no window owns that webview.
std::shared_ptr<Window> App::webview_window(std::string_view webview) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_) {
    if (w->webview_label() == webview) return w;
  }
  return nullptr;
}

void App::eval_in(std::string_view webview, std::string script) {
  // The label and script are copied into the task because the caller's strings may not outlive it.
  // The window is looked up again on the main thread, so a webview closed in between is skipped.
  run_on_main_thread([this, webview = std::string(webview), script = std::move(script)] {
    if (auto w = webview_window(webview)) (void)w->eval_bridge(script);
  });
}

void App::emit(std::string_view event, const nlohmann::json& payload) {
  // The script is built once and evaluated in each listening webview.
  const std::string script = bridge::event_script(event, payload);
  for (const auto& webview : listeners_.webviews_listening(event)) eval_in(webview, script);
}

void App::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  auto target = window(label);
  // An unknown label is dropped silently. Otherwise the event goes only to that window's webview,
  // and only if it listens for it.
  if (!target) return;
  const std::string webview = target->webview_label();
  for (const auto& listening : listeners_.webviews_listening(event)) {
    if (listening == webview) eval_in(webview, bridge::event_script(event, payload));
  }
}

void App::send_to_channel(const std::string& webview, uint64_t channel, uint64_t index,
                          nlohmann::json message) {
  std::string inline_script = bridge::channel_script(channel, index, message);
  // A script of up to 8 KiB carries the message inline. A larger message is stored under a new
  // key, and the page fetches it through kFetchChannelDataCommand. The bridge orders deliveries by
  // index, because a fetched message arrives after later inline ones.
  if (inline_script.size() <= kInlineChannelBytes)
    return eval_in(webview, std::move(inline_script));
  uint64_t key;
  {
    std::lock_guard lock(channel_data_mutex_);
    // Keys only increase under the lock, so each stored message gets a key of its own.
    key = next_channel_data_++;
    channel_data_.emplace(key, std::move(message));
  }
  eval_in(webview, bridge::channel_fetch_script(channel, index, key));
}

}  // namespace vemo::host
