#include "app/run.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "app/api_token.h"
#include "app/command_table.h"
#include "app/launch_args.h"
#include "app/menu_bar.h"
#include "app/setup.h"
#include "base/fatal.h"
#include "base/hex.h"
#include "base/launch_instant.h"
#include "base/thread_name.h"
#include "config/context.h"
#include "host/builtins/menu_service.h"
#include "host/builtins/tray_service.h"
#include "host/quit_signals.h"
#include "logging/fatal_hook.h"
#include "services/platform_services.h"
#include "services/process.h"
#include "shell/close_quit.h"
#include "shell/open_links.h"
#include "shell/popup_selection.h"
#include "shell/reveal.h"

namespace vemo::app {
namespace {

constexpr size_t kContextStackBytes = size_t{8} * 1024 * 1024;

using base::expect;

}  // namespace

std::optional<std::string> take_environment_token() {
  const std::string name(kTokenVariable);
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  std::string token(value);
  // Every program started from here on (xdg-open and whatever it launches) would otherwise
  // inherit the token; the server gets it from the environment built for it.
  ::unsetenv(name.c_str());
  return token;
}

Result<host::Builder> make_builder(const LaunchValues& values) {
  host::Builder builder;
  if (auto registered = services::register_platform_services(builder); !registered) {
    return fail(registered.error());
  }
  for (auto* register_builtin :
       {host::builtins::register_menu_service, host::builtins::register_tray_service}) {
    if (auto registered = register_builtin(builder); !registered) return fail(registered.error());
  }
  builder.on_menu_event(host::builtins::route_page_menus(handle_menu_event));
  builder.manage(std::make_shared<shell::CloseQuits>())
      .manage(std::make_shared<shell::popup::PopupMenuSelection>())
      .manage(std::make_shared<DesktopApiToken>(values.api_token))
      .manage(std::make_shared<shell::OpenLinks>())
      .setup([values](host::App& app) { return setup(app, values); })
      .on_run_event(handle_run_event)
      .on_window_event(
          host::builtins::free_resources_of_closed_windows(shell::handle_window_event));
  shell::use_login_launch(values.login_launch);
  register_commands(builder);
  return builder;
}

Result<host::Context> create_context() {
  struct Job {
    Result<host::Context> context = fail("not created");
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  const int error = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<Job*>(data)->context = config::make_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  // No thread, no program: this is no failure of the configuration, and it is reported as such.
  if (error != 0) base::fatal("unable to create thread with 8MiB stack: " + os_error_text(error));
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

int run(std::vector<std::string> arguments, const AppFactory& make_app) {
  base::record_launch_instant();
  // From the start: a quit asked for while the application is still being built is kept for the
  // host's signal thread instead of ending the process on the spot.
  host::catch_quit_signals();
  base::mark_main_thread();
  logging::install_fatal_hook();

  LaunchValues values;
  values.login_launch = launched_by_autostart(arguments);
  const std::optional<std::string> environment_token = take_environment_token();
  // The login shell is the longest wait before the server can start and depends on nothing built
  // below; it starts now, with the token already out of the environment it inherits.
  values.login_shell = supervisor::LoginShellRun::start();
  values.api_token =
      expect(make_api_token(environment_token), "failed to create desktop API authorization token");
  values.instance_id =
      expect(base::generate_random_hex(), "failed to create desktop server instance id");

  // A service that cannot be registered fails building the application.
  host::Builder builder = expect(make_builder(values), "failed to build Vemo Agent desktop app");

  auto context = create_context();
  if (!context) {
    std::fputs("the generated application context failed during creation\n", stderr);
    std::exit(base::kFatalExitStatus);
  }
  context->arguments = std::move(arguments);

  auto app = expect(make_app(std::move(builder), std::move(*context)),
                    "failed to build Vemo Agent desktop app");
  const int code = app->run();
  // A restart starts the new process only once this one has run its exit and given up its
  // single-instance name, which destroying the application does.
  app.reset();
  services::restart_if_requested();
  return code;
}

}  // namespace vemo::app
