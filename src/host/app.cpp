#include "host/app.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <thread>

#include "base/fatal.h"
#include "base/quit_request.h"
#include "base/thread_name.h"
#include "host/builtins/builtins.h"
#include "host/main_queue.h"
#include "host/quit_signals.h"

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
Builder& Builder::page_script(std::string source) {
  handlers_.page_scripts.push_back(std::move(source));
  return *this;
}
Builder& Builder::on_window_created(std::function<void(Window&)> hook) {
  handlers_.window_created.push_back(std::move(hook));
  return *this;
}
Builder& Builder::observe_window_events(WindowEventHandler observer) {
  handlers_.window_observers.push_back(std::move(observer));
  return *this;
}
Builder& Builder::observe_run_events(RunEventHandler observer) {
  handlers_.run_observers.push_back(std::move(observer));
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
      paths_(context_.config.identifier, std::move(builder.env_), std::move(builder.resource_dir_),
             context_.config.program_name),
      handlers_(std::move(builder.handlers_)),
      workers_(worker_count()) {
  // The thread that builds the application is the one that runs its event loop.
  base::mark_main_thread();
  register_event_service();
  builtins::register_builtins(handlers_.services, *state_);
  main_queue::attach();
}

App::~App() {
  // One at a time, each out of the map before it goes: what a dropped job held may set a timer
  // of its own while it is destroyed.
  while (!timers_.empty()) (void)timers_.extract(timers_.begin());
}

void App::run_on_main_thread(std::function<void()> job) {
  if (base::is_main_thread()) {
    job();
    return;
  }
  post_to_main_loop(std::move(job));
}

uint64_t App::run_after(std::chrono::milliseconds delay, std::function<void(App&)> job) {
  const uint64_t id = next_timer_++;
  timers_.emplace(id, Timer(delay, [this, id, job = std::move(job)] {
                    timers_.erase(id);  // the job may set a timer of its own
                    job(*this);
                  }));
  return id;
}

void App::post_to_main_loop(std::function<void()> job) {
  // Through the handle: a job still queued when the application is destroyed is dropped.
  main_queue::post([app = std::weak_ptr<App*>(self_), job = std::move(job)] {
    if (app.lock()) job();
  });
}

void AppHandle::run_on_main_thread(std::function<void(App&)> job) const {
  auto run = [app = app_, job = std::move(job)] {
    if (auto alive = app.lock()) job(**alive);
  };
  if (base::is_main_thread()) {
    run();
    return;
  }
  main_queue::post(std::move(run));
}

void App::spawn_blocking(std::function<void()> job) {
  workers_.post(std::move(job));
}

void App::add_service(std::string name, ServiceHandler handler) {
  handlers_.services.insert_or_assign(std::move(name), std::move(handler));
}

void App::exit(int code) {
  set_exit_code(code);
  // Always queued, even on the main thread: requests made in one turn of the loop collapse into
  // one exit, and the caller finishes what it was doing first.
  post_to_main_loop([this] {
    if (exiting_.exchange(true)) return;
    finish_exit(exit_code_.load());
  });
}

int App::exit_at_once(int code) {
  set_exit_code(code);
  if (!exiting_.exchange(true)) finish_exit(exit_code_.load());
  return final_code_;
}

void App::set_exit_code(int code) {
  int current = exit_code_.load();
  // The latest code wins, except that a success never hides a failure reported before it.
  while ((code != 0 || current == 0) && !exit_code_.compare_exchange_weak(current, code)) {
  }
}

void App::deliver_run_event(RunEvent event) {
  for (const auto& observer : handlers_.run_observers) {
    RunEvent copy = event;
    observer(*this, copy);
  }
  if (handlers_.run_event) handlers_.run_event(*this, event);
}

void App::finish_exit(int code) {
  final_code_ = code;
  exit_started();
  builtins::app_event(*this, RunEvent{RunEvent::Kind::ExitRequested, code, false});
  deliver_run_event({RunEvent::Kind::ExitRequested, code, false});
  deliver_run_event({RunEvent::Kind::Exit, code, false});
  quit_loop();
}

int App::run() {
  // Normally caught long before, when the program starts; here for a host run on its own.
  catch_quit_signals();
  QuitSignalThread quit_signals([this](int) {
    // Wakes whatever setup is blocked in; the exit itself then runs on the main thread.
    base::request_quit();
    exit(0);
  });
  run_loop();
  return final_code_;
}

void App::invoke(const Invocation& call, const Responder& responder) {
  // A handler that throws fails its call, never the program (this runs inside GLib's callbacks).
  const std::string command = call.command;
  try {
    route_call(call, responder);
  } catch (const std::exception& e) {
    responder.reject(fmt::format("command {} failed: {}", command, e.what()));
  } catch (...) {
    responder.reject(fmt::format("command {} failed", command));
  }
}

void App::start() {
  if (!handlers_.setup) return;
  if (auto status = handlers_.setup(*this); !status) base::fatal(status.error());
}

void App::reopen(std::vector<std::string> arguments, std::string working_dir) {
  // A process on its way out shows nothing more; it has given up being the running instance.
  if (exiting_) return;
  bool visible = false;
  for (const auto& w : windows()) {
    if (auto v = w->is_visible(); v && *v) visible = true;
  }
  RunEvent event{RunEvent::Kind::Reopen, 0, visible, std::move(arguments), std::move(working_dir)};
  builtins::app_event(*this, event);
  deliver_run_event(event);
}

bool App::dispatch_window_event(Window& window, WindowEvent::Kind kind) {
  return dispatch_window_event(window, WindowEvent::of(kind));
}

bool App::dispatch_window_event(Window& window, WindowEvent event) {
  event.prevent_close = false;
  if (handlers_.window_event) handlers_.window_event(window, event);
  for (const auto& observer : handlers_.window_observers) {
    WindowEvent copy = event;
    observer(window, copy);
  }
  return event.kind != WindowEvent::Kind::CloseRequested || !event.prevent_close;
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
  {
    std::lock_guard lock(windows_mutex_);
    std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
  }
  builtins::window_removed(*this, label);
}

void App::window_created(Window& window) {
  for (const auto& hook : handlers_.window_created) hook(window);
}

void App::add_page_scripts(WindowOptions& options) const {
  options.init_scripts.insert(options.init_scripts.begin(), handlers_.page_scripts.begin(),
                              handlers_.page_scripts.end());
}

}  // namespace vemo::host
