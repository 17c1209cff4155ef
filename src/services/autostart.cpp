#include "services/autostart.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "host/command_def.h"
#include "services/login_item.h"
#include "services/own_executable.h"

namespace vemo::services {
namespace {

namespace fs = std::filesystem;
using host::CommandCall;
using host::CommandDef;
using host::CommandResult;
using host::RunsOn;

// The program the login item starts, resolved when the service was registered.
struct LoginItemProgram {
  fs::path executable;
};

Result<fs::path> entry_path(const CommandCall& call) {
  auto config = VEMO_TRY(call.app().paths().user_config_dir());
  return login_item::autostart_entry_path(config, call.app().config().product_name);
}

CommandResult enable(const CommandCall& call) {
  auto program = VEMO_TRY(call.app().try_state<LoginItemProgram>());
  auto path = VEMO_TRY(entry_path(call));
  auto entry = login_item::autostart_entry(call.app().config().product_name, program->executable,
                                           call.app().config().identifier);
  if (!entry) return fail("cannot write the login item: " + entry.error());
  // Whole or not at all; a link in its place is written through, anything else but a file is
  // reported and left alone.
  if (auto written = base::write_file_atomically(path, *entry); !written) {
    return fail("cannot write the login item " + path.string() + ": " + written.error());
  }
  return nullptr;
}

CommandResult disable(const CommandCall& call) {
  auto path = VEMO_TRY(entry_path(call));
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return nullptr;  // already off
    return fail("cannot remove the login item " + path.string() + ": " + os_error_text(errno));
  }
  // A folder under the entry's name is not the login item, and it is not the service's to remove.
  if (S_ISDIR(info.st_mode)) {
    return fail("cannot remove the login item " + path.string() + ": it is a folder");
  }
  // A link goes, its target stays.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail("cannot remove the login item " + path.string() + ": " + os_error_text(errno));
  }
  return nullptr;
}

CommandResult is_enabled(const CommandCall& call) {
  auto path = VEMO_TRY(entry_path(call));
  // Only a plain file (or a link to one) is read, without waiting on a FIFO or reading a device.
  auto text = base::read_file(path);
  return text && login_item::entry_enabled(*text);
}

const CommandDef kCommands[] = {
    {"enable", {}, RunsOn::Task, enable},
    {"disable", {}, RunsOn::Task, disable},
    {"is_enabled", {}, RunsOn::Task, is_enabled},
};

}  // namespace

Status register_autostart(host::Builder& builder) {
  return register_autostart(builder, own_executable());
}

Status register_autostart(host::Builder& builder, Result<fs::path> executable) {
  if (!executable) return fail("login item: " + executable.error());
  builder.manage(std::make_shared<LoginItemProgram>(LoginItemProgram{std::move(*executable)}));
  builder.service(std::string(kAutostartService), host::service_from_table(kCommands));
  return {};
}

}  // namespace vemo::services
