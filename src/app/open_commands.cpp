#include "app/open_commands.h"

#include <filesystem>
#include <system_error>

#include "base/url.h"
#include "shell/desktop_open.h"

namespace vemo::app {
namespace {

CommandResult to_result(Status status) {
  if (!status) return fail(std::move(status.error()));
  return nullptr;
}

}  // namespace

CommandResult open_path(const CommandCall& call) {
  return to_result(shell::desktop_open::open_path_macos(call.string("path")));
}

CommandResult open_path_with(const CommandCall& call) {
  return to_result(
      shell::desktop_open::open_path_with_app_macos(call.string("path"), call.string("app")));
}

CommandResult reveal_item_in_dir(const CommandCall& call) {
  return to_result(shell::desktop_open::reveal_path(call.string("path")));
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
  return to_result(shell::desktop_open::open_path_macos(folder->string()));
}

}  // namespace vemo::app
