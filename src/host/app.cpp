#include "host/app.h"

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "base/fatal.h"
#include "base/thread_name.h"

namespace vemo::host {

Builder& Builder::setup(SetupHandler handler) {
  handlers_.setup = std::move(handler);
  return *this;
}
Builder& Builder::on_run_event(RunEventHandler handler) {
  handlers_.run_event = std::move(handler);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  handlers_.window_event = std::move(handler);
  return *this;
}
Builder& Builder::on_menu_event(MenuEventHandler handler) {
  handlers_.menu_event = std::move(handler);
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  handlers_.invoke = std::move(handler);
  return *this;
}
Builder& Builder::service(std::string name, ServiceHandler handler) {
  handlers_.services.insert_or_assign(std::move(name), std::move(handler));
  return *this;
}
Builder& Builder::resource_dir(std::filesystem::path dir) {
  resource_dir_ = std::move(dir);
  return *this;
}
Builder& Builder::environment(EnvLookup env) {
  env_ = std::move(env);
  return *this;
}

namespace {
unsigned worker_count() {
  return std::max(4u, std::thread::hardware_concurrency());
}
}  // namespace

App::App(Builder builder, Context context)
    : context_(std::move(context)),
      state_(std::move(builder.state_)),
      paths_(context_.config.identifier, std::move(builder.env_), std::move(builder.resource_dir_)),
      handlers_(std::move(builder.handlers_)),
      workers_(worker_count()) {
  // The thread that builds the application is the one that runs its event loop.
  base::mark_main_thread();
  register_event_service();
}

App::~App() {
  for (unsigned id : signal_sources_) g_source_remove(id);
}

void App::run_on_main_thread(std::function<void()> job) {
  if (base::is_main_thread()) {
    job();
    return;
  }
  post_to_main_loop(std::move(job));
}

void App::post_to_main_loop(std::function<void()> job) {
  // An idle source, not g_main_context_invoke: the latter runs the job right on the calling
  // thread whenever the main loop happens to be between iterations.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(job)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void AppHandle::run_on_main_thread(std::function<void(App&)> job) const {
  auto run = [app = app_, job = std::move(job)] {
    if (auto alive = app.lock()) job(**alive);
  };
  if (base::is_main_thread()) {
    run();
    return;
  }
  // An idle source for the same reason as in post_to_main_loop.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(run)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void App::spawn_blocking(std::function<void()> job) {
  workers_.post(std::move(job));
}

void App::exit(int code) {
  exit_code_.store(code);
  // Always queued, even on the main thread: requests made in one turn of the loop collapse into
  // one exit with the last request's code, and the caller finishes what it was doing first.
  post_to_main_loop([this] {
    if (exiting_.exchange(true)) return;
    finish_exit(exit_code_.load());
  });
}

void App::finish_exit(int code) {
  final_code_ = code;
  if (handlers_.run_event) {
    RunEvent requested{RunEvent::Kind::ExitRequested, code, false};
    handlers_.run_event(*this, requested);
    RunEvent exit_event{RunEvent::Kind::Exit, code, false};
    handlers_.run_event(*this, exit_event);
  }
  quit_loop();
}

int App::run() {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources_.push_back(g_unix_signal_add(
        signal_number,
        [](gpointer self) -> gboolean {
          static_cast<App*>(self)->exit(0);
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  run_loop();
  return final_code_;
}

void App::start() {
  if (!handlers_.setup) return;
  if (auto status = handlers_.setup(*this); !status) base::fatal(status.error());
}

void App::reopen() {
  if (!handlers_.run_event) return;
  bool visible = false;
  for (const auto& w : windows()) {
    if (auto v = w->is_visible(); v && *v) visible = true;
  }
  RunEvent event{RunEvent::Kind::Reopen, 0, visible};
  handlers_.run_event(*this, event);
}

bool App::dispatch_window_event(Window& window, WindowEvent::Kind kind) {
  WindowEvent event{kind, false};
  if (handlers_.window_event) handlers_.window_event(window, event);
  return !(kind == WindowEvent::Kind::CloseRequested && event.prevent_close);
}

void App::dispatch_menu_event(const std::string& id) {
  if (handlers_.menu_event) handlers_.menu_event(*this, id);
}

std::shared_ptr<Window> App::window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Window>> App::windows() const {
  std::lock_guard lock(windows_mutex_);
  return windows_;
}

void App::add_window(std::shared_ptr<Window> window) {
  std::lock_guard lock(windows_mutex_);
  windows_.push_back(std::move(window));
}

void App::remove_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

}  // namespace vemo::host
