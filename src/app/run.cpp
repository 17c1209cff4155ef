#include "app/run.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "app/command_table.h"
#include "app/launch_args.h"
#include "app/menu_bar.h"
#include "app/setup.h"
#include "base/fatal.h"
#include "base/hex.h"
#include "base/launch_instant.h"
#include "base/thread_name.h"
#include "logging/fatal_hook.h"
#include "shell/close_quit.h"
#include "shell/popup_selection.h"
#include "shell/reveal.h"
#include "shell/server.h"

namespace vemo::app {
namespace {

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

template <class T>
T expect(Result<T> value, std::string_view message) {
  if (!value) base::fatal(fmt::format("{}: {}", message, value.error()));
  return std::move(*value);
}

std::optional<std::string_view> environment_token() {
  const char* value = std::getenv(std::string(kTokenVariable).c_str());
  if (!value) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

host::Builder make_builder(const LaunchValues& values) {
  host::Builder builder;
  builder.on_menu_event(handle_menu_event);
  builder.manage(std::make_shared<shell::server::CloseQuits>())
      .manage(std::make_shared<shell::popup::PopupMenuSelection>())
      .manage(std::make_shared<shell::server::DesktopApiToken>(values.api_token))
      .setup([values](host::App& app) { return setup(app, values); })
      .on_run_event(handle_run_event)
      .on_window_event(shell::handle_window_event);
  shell::use_login_launch_check(static_cast<bool (*)()>(&launched_by_autostart));
  register_commands(builder);
  return builder;
}

Result<host::Context> create_context() {
  struct Job {
    Result<config::AppConfig> config = fail("not created");
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  const int error = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<Job*>(data)->config = config::make_app_config();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) return fail("unable to create thread with 8MiB stack: " + os_error_text(error));
  pthread_join(thread, nullptr);
  if (!job.config) return fail(job.config.error());
  return host::Context{std::move(*job.config)};
}

int run(const AppFactory& make_app) {
  base::record_launch_instant();
  base::mark_main_thread();
  logging::install_fatal_hook();

  LaunchValues values;
  values.api_token = expect(make_api_token(environment_token()),
                            "failed to create desktop API authorization token");
  values.instance_id =
      expect(base::generate_random_hex(), "failed to create desktop server instance id");

  host::Builder builder = make_builder(values);

  auto context = create_context();
  if (!context) {
    if (context.error().starts_with("unable to create thread")) base::fatal(context.error());
    std::fputs("the generated application context failed during creation\n", stderr);
    std::exit(base::kFatalExitStatus);
  }

  auto app = expect(make_app(std::move(builder), std::move(*context)),
                    "failed to build Vemo Agent desktop app");
  return app->run();
}

}  // namespace vemo::app
