#include "app/popup_command.h"

#include "shell/popup.h"

namespace vemo::app {

// The page's messages are JSON.stringify output, which never names a member twice, so the parsed
// arguments lose nothing that the strict text reader would catch.
std::optional<std::string> check_popup_items(const nlohmann::json& items) {
  auto read = shell::popup::read_popup_entries(items);
  if (!read) return read.error();
  return std::nullopt;
}

std::optional<std::string> check_popup_at(const nlohmann::json& at) {
  auto read = shell::popup::read_popup_position(at);
  if (!read) return read.error();
  return std::nullopt;
}

CommandResult show_popup_menu_command(const CommandCall& call) {
  auto items = shell::popup::read_popup_entries(call.value("items"));
  if (!items) return fail(items.error());
  std::optional<host::Point> at;
  if (const nlohmann::json* given = call.optional("at")) {
    auto point = shell::popup::read_popup_position(*given);
    if (!point) return fail(point.error());
    at = *point;
  }
  auto window = call.window();
  if (!window) return fail("the calling window no longer exists");
  return shell::popup::show_popup_menu(call.app(), *window, *items, at);
}

}  // namespace vemo::app
