#include "supervisor/login_shell.h"

#include <glib.h>
#include <sys/wait.h>

#include "base/process.h"
#include "base/quit_request.h"
#include "base/utf8.h"

namespace vemo::supervisor {
namespace {

std::string login_search_path(const std::string& shell) {
  base::CaptureOptions options;
  options.cancel_fd = base::quit_request_fd();
  auto output = base::run_and_capture(shell, {"-l", "-c", "/usr/bin/env"}, options);
  if (!output || output->cancelled || !WIFEXITED(output->wait_status) ||
      WEXITSTATUS(output->wait_status) != 0) {
    return "";
  }
  const std::string text = base::lossy_utf8(output->out);
  // The last PATH line wins: a profile may print the environment before changing it.
  size_t end = text.size();
  while (end > 0) {
    size_t begin = text.rfind('\n', end - 1);
    begin = begin == std::string::npos ? 0 : begin + 1;
    std::string_view line(text.data() + begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("PATH=")) return std::string(line.substr(5));
    if (begin == 0) break;
    end = begin - 1;
  }
  return "";
}

}  // namespace

std::optional<std::string> login_shell_path(const std::filesystem::path& runtime,
                                            const host::EnvLookup& env) {
  std::string shell = "/bin/sh";
  if (auto value = env("SHELL");
      value && g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr)) {
    shell = *value;
  }
  const std::string login_path = login_search_path(shell);

  if (!runtime.has_parent_path()) return std::nullopt;
  const std::string runtime_dir = runtime.parent_path().string();
  // A folder name holding the separator cannot be put into a search path.
  if (runtime_dir.find(':') != std::string::npos) return std::nullopt;
  return runtime_dir + ":" + login_path;
}

}  // namespace vemo::supervisor
