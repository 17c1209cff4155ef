#include "services/process.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/glib_ptr.h"
#include "base/quit_request.h"
#include "host/command_def.h"

namespace vemo::services {
namespace {

using host::CommandCall;
using host::CommandDef;
using host::CommandResult;
using host::RunsOn;

// The executable and launch line found at registration; the restart asked for, if any.
struct ProcessState {
  std::mutex mutex;
  std::optional<RestartPlan> registered;
  std::optional<RestartPlan> requested;
};

ProcessState& state() {
  static ProcessState instance;
  return instance;
}

CommandResult restart(const CommandCall& call) {
  {
    std::lock_guard lock(state().mutex);
    if (!state().registered) return fail("the process service is not registered");
    // Checked now, while the program still runs: after the exit there is no one to tell.
    const auto& executable = state().registered->executable;
    if (::access(executable.c_str(), X_OK) != 0) {
      return fail("cannot restart: " + executable.string() + ": " + os_error_text(errno));
    }
    if (!state().requested) {
      state().requested = *state().registered;
      state().requested->application_id = call.app().config().identifier;
      state().requested->launch.args = call.app().context().arguments;
    }
  }
  call.app().exit(0);
  return nullptr;
}

// "exit" stays unbuilt: it is not granted to the page, and the program has its own quit command.
const CommandDef kCommands[] = {
    {"restart", {}, RunsOn::Main, restart},
};

bool name_has_owner(GDBusConnection* bus, const std::string& name) {
  base::GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

// The new process would otherwise find the old instance still registered and hand it a reopen.
void wait_for_name_release(const std::string& name) {
  if (name.empty()) return;
  base::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return;
  // Through the connection that may still own it: a release queued by the destroyed application
  // is then processed first, and one that was never sent is made here.
  base::GVariantPtr released(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ReleaseName", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (name_has_owner(bus.get(), name) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

Status register_process(host::Builder& builder) {
  auto executable = VEMO_TRY(own_executable());
  {
    std::lock_guard lock(state().mutex);
    state().registered = RestartPlan{executable, own_launch_line(), {}};
    state().requested.reset();
  }
  builder.service(std::string(kProcessService), host::service_from_table(kCommands));
  return {};
}

std::optional<RestartPlan> take_restart_request() {
  std::lock_guard lock(state().mutex);
  return std::exchange(state().requested, std::nullopt);
}

Result<pid_t> start_again(const RestartPlan& plan) {
  wait_for_name_release(plan.application_id);
  base::SpawnOptions options;
  options.program = plan.executable;
  if (!plan.launch.args.empty()) {
    options.args.assign(plan.launch.args.begin() + 1, plan.launch.args.end());
  }
  options.env = plan.launch.env;
  options.stdin_fd = base::kInheritStream;
  options.stdout_fd = base::kInheritStream;
  options.stderr_fd = base::kInheritStream;
  // Not waited for: once this process ends, the new one is adopted like any orphan.
  auto child = VEMO_TRY(base::spawn(options));
  return child.pid();
}

void restart_if_requested() {
  auto plan = take_restart_request();
  if (!plan || base::quit_requested()) return;
  if (auto started = start_again(*plan); !started) {
    std::fprintf(stderr, "vemo-agent: restart failed: %s\n", started.error().c_str());
  }
}

}  // namespace vemo::services
