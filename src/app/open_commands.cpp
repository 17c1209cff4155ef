/*
 * Command functions that check a path, link or folder and hand it to the desktop-open helpers.
 * Failures become the command's error message, and successes answer a JSON null.
 */
#include "app/open_commands.h"

#include <filesystem>
#include <system_error>

#include "base/url.h"
#include "shell/app_list.h"
#include "shell/desktop_open.h"
#include "shell/local_path.h"

namespace vemo::app {

CommandResult null_or_error(Status status) {
  if (!status) return fail(std::move(status.error()));
  return nullptr;
}

CommandResult open_external_url(const CommandCall& call) {
  auto url = VEMO_TRY(url::parse(call.string("url")));
  const std::string_view scheme = url.scheme();
  // The scheme is checked after parsing, so an unparsable URL fails with the parser's error first,
  // and schemes such as file are refused.
  if (scheme != "http" && scheme != "https" && scheme != "mailto") {
    return fail("Only http, https, and mailto URLs can be opened externally");
  }
  shell::desktop_open::open_url_macos(url);
  return nullptr;
}

CommandResult open_log_dir(const CommandCall& call) {
  auto folder = VEMO_TRY(call.app().paths().app_log_dir());
  std::error_code error;
  // Creates the log folder first so that a folder not made yet can still be opened; a folder that
  // already exists gives no error.
  std::filesystem::create_directories(folder, error);
  if (error) return fail(os_error_text(error.value()));
  return null_or_error(shell::desktop_open::open_path_macos(folder.string()));
}

CommandResult list_apps_for_file(const CommandCall& call) {
  // The path must resolve to an existing absolute path before applications are looked up for it.
  auto resolved = VEMO_TRY(shell::local_path::resolve_existing_absolute(call.string("path")));
  return shell::app_list::to_json(shell::app_list::apps_for_path(resolved));
}

}  // namespace vemo::app
