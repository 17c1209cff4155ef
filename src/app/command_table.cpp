/*
 * Holds the table of the page's commands and the dispatch for them. Each entry gives a command's
 * name, its declared arguments, where it runs and the function that does its work. find_command
 * builds a name index over the table on its first call, and dispatch_command looks a call up in
 * that index and hands the definition to host::run_command_def. register_commands installs
 * dispatch_command as the application's invoke handler.
 */
#include "app/command_table.h"

#include <fmt/format.h>

#include <exception>
#include <unordered_map>

#include "app/api_token.h"
#include "app/open_commands.h"
#include "app/popup_command.h"
#include "app/theme_command.h"
#include "app/window_commands.h"
#include "base/json_member.h"
#include "native_prefs/cache.h"
#include "shell/app_list.h"
#include "shell/close_quit.h"
#include "shell/desktop_open.h"
#include "shell/open_links.h"
#include "shell/reveal.h"

namespace vemo::app {

// The fifteen commands. Commands whose work is not built yet name no function and are answered
// "Command {} not found"; plugging one in means naming its function here.
std::span<const CommandDef> command_table() {
  // Built once and never changed afterwards, because find_command's index keeps pointers to these
  // elements.
  static const std::vector<CommandDef> table = {
      {"quit_app", {}, RunsOn::Main, [](const CommandCall& c) { return shell::quit_app(c.app()); }},
      {"set_ui_theme", {{"theme"}}, RunsOn::Main, set_ui_theme_command},
      {"open_external_url", {{"url"}}, RunsOn::Main, open_external_url},
      {"app_ready",
       {{"reason", ArgType::String, true}},
       RunsOn::Main,
       [](const CommandCall& c) {
         // This is nullptr when the page sent no reason; otherwise it is read as the string its
         // ArgType::String declares.
         const nlohmann::json* reason = c.optional("reason");
         // The answer is computed first and returned even when the links are forwarded. Waiting
         // links go out only when the OpenLinks state exists and the call came from the main
         // window.
         auto answer = shell::app_ready(
             c.app(), reason ? std::optional(reason->get<std::string>()) : std::nullopt);
         // Links that waited for the page go to it now that it listens.
         if (auto links = c.app().try_state<shell::OpenLinks>();
             links && c.window_label() == shell::kMainWindowLabel) {
           (*links)->page_ready(c.app());
         }
         return answer;
       }},
      {"reveal_item_in_dir",
       {{"path"}},
       RunsOn::Main,
       [](const CommandCall& c) {
         return null_or_error(shell::desktop_open::reveal_path(c.string("path")));
       }},
      {"show_main_window_cmd",
       {},
       RunsOn::Main,
       [](const CommandCall& c) { return shell::show_main_window_cmd(c.app()); }},
      {"window_painted",
       {},
       RunsOn::Main,
       [](const CommandCall& c) { return shell::window_painted(c.app()); }},
      {"get_desktop_api_token",
       {},
       RunsOn::Main,
       [](const CommandCall& c) -> CommandResult {
         // VEMO_TRY turns a missing DesktopApiToken state into the command's error.
         auto token = VEMO_TRY(c.app().try_state<DesktopApiToken>());
         return token->token;
       }},
      {"list_apps_for_file",
       {{"path"}},
       RunsOn::Task,
       list_apps_for_file,
       nullptr,
       shell::app_list::kEntryMemberOrder},
      {"open_log_dir", {}, RunsOn::Main, open_log_dir},
      {"open_path",
       {{"path"}},
       RunsOn::Main,
       [](const CommandCall& c) {
         // null_or_error turns the Status into a JSON null on success or into the failure's
         // message.
         return null_or_error(shell::desktop_open::open_path_macos(c.string("path")));
       }},
      {"open_path_with",
       {{"path"}, {"app"}},
       RunsOn::Task,
       [](const CommandCall& c) {
         return null_or_error(
             shell::desktop_open::open_path_with_app_macos(c.string("path"), c.string("app")));
       }},
      {"set_close_quits",
       {{"quit", ArgType::Boolean}},
       RunsOn::Main,
       [](const CommandCall& c) { return shell::set_close_quits(c.app(), c.boolean("quit")); }},
      // The command reads its entries and "at" itself, once ("at" only after "items").
      {"show_popup_menu",
       {{"items", ArgType::Array}, {"at", ArgType::Any, true}},
       RunsOn::Deferred,
       nullptr,
       show_popup_menu_command},
      {"clear_app_cache",
       {},
       RunsOn::Task,
       [](const CommandCall& c) { return native_prefs::clear_app_cache(c.app()); }},
  };
  // A span over the static vector, which stays valid for the whole program.
  return table;
}

// The index is built on the first look-up and is never freed. Its keys view the table's names,
// which live as long as the static table. emplace keeps the first entry when two entries share a
// name.
const CommandDef* find_command(std::string_view name) {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, const CommandDef*>();
    for (const auto& spec : command_table()) map->emplace(spec.name, &spec);
    return map;
  }();
  auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

bool dispatch_command(host::App& app, const host::Invocation& call,
                      const host::Responder& responder) {
  // A name that is not in the table gives false without calling run_command_def.
  const CommandDef* spec = find_command(call.command);
  return spec && host::run_command_def(*spec, app, call, responder);
}

void register_commands(host::Builder& builder) {
  // Every invocation the application receives goes through dispatch_command.
  builder.invoke_handler(dispatch_command);
}

}  // namespace vemo::app
