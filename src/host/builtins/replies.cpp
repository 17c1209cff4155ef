/*
 * Helpers shared by the built-in commands: resolving the window a command targets, turning
 * geometry and monitors into JSON objects, and argument checks that return an error message or
 * std::nullopt.
 */
#include "host/builtins/replies.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "host/app.h"

namespace vemo::host::builtins {

Result<std::shared_ptr<Window>> target_window(const CommandCall& call) {
  const nlohmann::json* label = call.optional("label");
  // get_ref requires the stored value to be a JSON string, which kLabelArg declares as
  // ArgType::String. With no label, the command targets its calling window.
  const std::string& name = label ? label->get_ref<const std::string&>() : call.window_label();
  if (auto window = call.app().window(name)) return window;
  return fail(fmt::format("window not found: {}", name));
}

nlohmann::json position_json(PhysicalPosition position) {
  return {{"x", position.x}, {"y", position.y}};
}

nlohmann::json size_json(PhysicalSize size) {
  return {{"width", size.width}, {"height", size.height}};
}

nlohmann::json monitor_json(const Monitor& monitor) {
  // An empty monitor name is sent as JSON null rather than "", so the page can tell an unknown
  // name from a real one.
  return {{"name", monitor.name.empty() ? nlohmann::json() : nlohmann::json(monitor.name)},
          {"position", position_json(monitor.position)},
          {"size", size_json(monitor.size)},
          {"scaleFactor", monitor.scale_factor},
          {"workArea",
           {{"position", position_json(monitor.work_area_position)},
            {"size", size_json(monitor.work_area_size)}}}};
}

nlohmann::json monitor_json(const std::optional<Monitor>& monitor) {
  return monitor ? monitor_json(*monitor) : nlohmann::json();
}

CommandResult path_reply(const std::string& path) {
  if (!base::is_valid_utf8(path)) return fail("the path is not valid UTF-8");
  return nlohmann::json(path);
}

std::optional<std::string> check_path(const nlohmann::json& value) {
  // Returning a message rejects the value; std::nullopt accepts it.
  if (value.get_ref<const std::string&>().find('\0') != std::string::npos) {
    return "a path cannot contain a NUL character";
  }
  return std::nullopt;
}

std::optional<std::string> check_rid(const nlohmann::json& value) {
  // Zero, negatives, strings and non-integers such as 1.5 are refused; next_resource_id never
  // hands out 0.
  if (value.is_number_integer() && value.get<int64_t>() > 0) return std::nullopt;
  return "expected a resource id";
}

}  // namespace vemo::host::builtins
