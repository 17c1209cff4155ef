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
  auto url = url::parse(call.string("url"));
  if (!url) return fail(std::move(url.error()));
  const std::string_view scheme = url->scheme();
  if (scheme != "http" && scheme != "https" && scheme != "mailto") {
    return fail("Only http, https, and mailto URLs can be opened externally");
  }
  shell::desktop_open::open_url_macos(*url);
  return nullptr;
}

CommandResult open_log_dir(const CommandCall& call) {
  auto folder = call.app().paths().app_log_dir();
  if (!folder) return fail(std::move(folder.error()));
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return fail(os_error_text(error.value()));
  return null_or_error(shell::desktop_open::open_path_macos(folder->string()));
}

CommandResult list_apps_for_file(const CommandCall& call) {
  auto resolved = shell::local_path::resolve_existing_absolute(call.string("path"));
  if (!resolved) return fail(std::move(resolved.error()));
  return shell::app_list::to_json(shell::app_list::apps_for_path(*resolved));
}

}  // namespace vemo::app
