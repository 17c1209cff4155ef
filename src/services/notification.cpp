/*
 * Wires the "notification" service into the application being built: register_notification
 * installs a shared Center as application state, the command table below as the service, and the
 * page script. Each table row gives a command's name, its argument spec, where it runs, and either
 * a handler that returns at once or a deferred one that answers through a Responder. Immediate
 * handlers go through at_center and return their result; deferred ones go through with_center and
 * resolve or reject the responder from a Center callback. Both look up the Center on every call,
 * so a command that arrives without it is answered with the lookup's error.
 */
#include "services/notification.h"

#include <memory>
#include <vector>

#include "host/command_def.h"
#include "services/notification_center.h"
#include "services/notification_options.h"

namespace vemo::services {

namespace {

using host::ArgType;
using host::CommandCall;
using host::CommandDef;
using host::CommandResult;
using host::Responder;
using host::RunsOn;
using nlohmann::json;
using notification::Center;

// Validator for remove_listener's id: no message means accepted; 3 passes, while -1, 2.5 or a
// string get the message.
std::optional<std::string> check_listener_id(const json& v) {
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return std::nullopt;
  return "expected a listener id (a non-negative integer)";
}

// The service's state, registered with it: there once the application runs. A command that
// finds it missing answers with the error rather than running on nothing.
Result<std::shared_ptr<Center>> center(const CommandCall& c) {
  return c.app().try_state<Center>();
}

// For the commands that answer later: runs `work` with the state, or rejects the call.
template <class Work>
void with_center(const CommandCall& c, const Responder& responder, Work work) {
  auto state = center(c);
  // On a missing state the responder is rejected and `work` never runs.
  if (!state) return responder.reject(state.error());
  work(**state);
}

// For the commands that answer at once.
template <class Work>
CommandResult at_center(const CommandCall& c, Work work) {
  auto state = center(c);
  // Same lookup as with_center, but the error becomes the command's own result.
  if (!state) return fail(state.error());
  return work(**state);
}

void show_command(const CommandCall& c, const Responder& responder) {
  // The outer lambda may capture by reference because with_center runs it before returning; the
  // completion callback copies the responder, since it may run after this command has returned.
  with_center(c, responder, [&](Center& center) {
    center.show(c.app(), c.window_label(), notification::read_options(c.args()),
                [responder](Result<int64_t> id) {
                  if (!id) return responder.reject(id.error());
                  responder.resolve(*id);
                });
  });
}

void batch_command(const CommandCall& c, const Responder& responder) {
  // All options are read before the Center is looked up, then moved into show_all as one list.
  std::vector<notification::Options> list;
  for (const json& entry : c.value("notifications")) {
    list.push_back(notification::read_options(entry));
  }
  with_center(c, responder, [&](Center& center) {
    // The ids come back as a single JSON value and resolve the call as is.
    center.show_all(c.app(), c.window_label(), std::move(list), [responder](Result<json> ids) {
      if (!ids) return responder.reject(ids.error());
      responder.resolve(std::move(*ids));
    });
  });
}

void remove_active_command(const CommandCall& c, const Responder& responder) {
  with_center(c, responder, [&](Center& center) {
    // Closing yields only a Status, so success resolves with no value.
    center.close(c.app(), notification::read_ids(c.args()), [responder](Status closed) {
      if (!closed) return responder.reject(closed.error());
      responder.resolve();
    });
  });
}

// The desktop has no per-program permission: notifications can be shown exactly when a
// notification server answers. Without one the answer is "cannot tell" in each command's terms.
template <class Answer>
void permission_command(const CommandCall& c, const Responder& responder, Answer answer) {
  with_center(c, responder, [&](Center& center) {
    center.probe_server(c.app(),
                        [responder, answer](bool server) { responder.resolve(answer(server)); });
  });
}

// Lets a command that has nothing to return answer null on success and the error otherwise.
CommandResult null_or(Status status) {
  if (!status) return fail(status.error());
  return nullptr;
}

const std::vector<CommandDef>& table() {
  // Built once, on the first call, and kept for the life of the program; register_notification
  // hands it to the host.
  static const std::vector<CommandDef> specs = {
      {"notify", notification::notify_args(), RunsOn::Deferred, nullptr, show_command},
      {"show", notification::notify_args(), RunsOn::Deferred, nullptr, show_command},
      {"batch", notification::batch_args(), RunsOn::Deferred, nullptr, batch_command},
      {"cancel", notification::ids_args(), RunsOn::Main,
       [](const CommandCall& c) -> CommandResult {
         // Cancelling reports nothing back, so the command answers null whatever the ids were.
         return at_center(c, [&](Center& center) -> CommandResult {
           center.cancel(notification::read_ids(c.args()));
           return nullptr;
         });
       }},
      {"get_pending",
       {},
       RunsOn::Main,
       [](const CommandCall& c) {
         // Answers with whatever pending() returns, converted to the command's result.
         return at_center(c, [](Center& center) -> CommandResult { return center.pending(); });
       }},
      {"get_active",
       {},
       RunsOn::Main,
       [](const CommandCall& c) {
         return at_center(c, [](Center& center) -> CommandResult { return center.active(); });
       }},
      {"remove_active", notification::ids_args(), RunsOn::Deferred, nullptr, remove_active_command},
      {"create_channel", notification::channel_args(), RunsOn::Main,
       [](const CommandCall& c) {
         return at_center(c, [&](Center& center) {
           return null_or(center.create_channel(notification::read_channel(c.args())));
         });
       }},
      {"delete_channel",
       {{"id"}},
       RunsOn::Main,
       [](const CommandCall& c) -> CommandResult {
         return at_center(c, [&](Center& center) -> CommandResult {
           // Deleting reports nothing back, so the command answers null.
           center.delete_channel(c.string("id"));
           return nullptr;
         });
       }},
      {"list_channels",
       {},
       RunsOn::Main,
       [](const CommandCall& c) {
         return at_center(c, [](Center& center) -> CommandResult { return center.channels(); });
       }},
      {"register_action_types", notification::action_types_args(), RunsOn::Main,
       [](const CommandCall& c) {
         return at_center(c, [&](Center& center) {
           return null_or(center.register_action_types(notification::read_action_types(c.args())));
         });
       }},
      {"register_listener", notification::listener_args(), RunsOn::Main,
       [](const CommandCall& c) -> CommandResult {
         return at_center(c, [&](Center& center) -> CommandResult {
           // The listener is tied to the calling window and the named event; what add_listener
           // returns is the command's answer.
           return center.add_listener(c.app(), c.window_label(), c.string("event"));
         });
       }},
      {"remove_listener",
       {{"id", ArgType::Number, false, check_listener_id}},
       RunsOn::Main,
       [](const CommandCall& c) -> CommandResult {
         return at_center(c, [&](Center& center) -> CommandResult {
           // The argument spec pairs this id with check_listener_id, which accepts only
           // non-negative integers.
           center.remove_listener(c.value("id").get<int64_t>());
           return nullptr;
         });
       }},
      {"is_permission_granted",
       {},
       RunsOn::Deferred,
       nullptr,
       [](const CommandCall& c, const Responder& r) {
         // With a server, true; without one, null, the "cannot tell" of this command.
         permission_command(c, r, [](bool server) { return server ? json(true) : json(nullptr); });
       }},
      {"request_permission",
       {},
       RunsOn::Deferred,
       nullptr,
       [](const CommandCall& c, const Responder& r) {
         // Without a server, "default": the request neither grants nor denies.
         permission_command(c, r, [](bool server) { return json(server ? "granted" : "default"); });
       }},
      {"permission_state",
       {},
       RunsOn::Deferred,
       nullptr,
       [](const CommandCall& c, const Responder& r) {
         // Same mapping as request_permission except that no server reads as "prompt".
         permission_command(c, r, [](bool server) { return json(server ? "granted" : "prompt"); });
       }},
      {"check_permissions",
       {},
       RunsOn::Deferred,
       nullptr,
       [](const CommandCall& c, const Responder& r) {
         permission_command(c, r, [](bool server) {
           // One entry keyed "notifications", with the same values as permission_state.
           return json{{"notifications", server ? "granted" : "prompt"}};
         });
       }},
  };
  return specs;
}

}  // namespace

Status register_notification(host::Builder& builder) {
  // Default settings, so the bus timeout is 5000 ms.
  return register_notification(builder, NotificationSettings{});
}

Status register_notification(host::Builder& builder, NotificationSettings settings) {
  // The Center receives the bus timeout here; the commands reach it later through try_state.
  builder.manage(std::make_shared<Center>(settings.bus_timeout));
  builder.service(std::string(kNotificationService), host::service_from_table(table()));
  builder.page_script(notification_page_script());
  // Registration itself has no failing step, so this always succeeds.
  return {};
}

}  // namespace vemo::services
