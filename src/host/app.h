#pragma once
// The webview host: the application, its event loop on the GLib main context, its windows, shared
// state, paths, threads and dialogs. Two backends implement it: GTK + WebKitGTK (host/gtk) and an
// in-memory one for tests (host/headless).
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/clipboard.h"
#include "host/context.h"
#include "host/events.h"
#include "host/file_chooser.h"
#include "host/ipc.h"
#include "host/menu.h"
#include "host/paths.h"
#include "host/state.h"
#include "host/timer.h"
#include "host/types.h"
#include "host/window.h"
#include "host/worker_pool.h"

namespace vemo::host {

class App;

// What a thread of the program's own keeps instead of the application: it never keeps the
// application alive, and work handed over through it runs on the main thread only if the
// application still exists there (the application is destroyed on the main thread too).
class AppHandle {
 public:
  // At once when called on the main thread, else queued to the event loop.
  void run_on_main_thread(std::function<void(App&)> job) const;

 private:
  friend class App;
  explicit AppHandle(std::weak_ptr<App*> app) : app_(std::move(app)) {}
  std::weak_ptr<App*> app_;
};

using SetupHandler = std::function<Status(App&)>;
using RunEventHandler = std::function<void(App&, RunEvent&)>;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
using MenuEventHandler = std::function<void(App&, const std::string& id)>;

// The handlers an application is built with; the builder collects them and the application keeps
// them.
struct Handlers {
  SetupHandler setup;
  RunEventHandler run_event;
  WindowEventHandler window_event;
  MenuEventHandler menu_event;
  InvokeHandler invoke;
  std::map<std::string, ServiceHandler, std::less<>> services;
  // Scripts the services add to every page, before the window's own init scripts.
  std::vector<std::string> page_scripts;
  // Services that act on their own: each window once it exists, before anyone else has it.
  std::vector<std::function<void(Window&)>> window_created;
  // Services that follow windows and the application's life: after the program's own handler
  // for window events, before it for run events (at Exit the windows are still there).
  std::vector<WindowEventHandler> window_observers;
  std::vector<RunEventHandler> run_observers;
};

// Everything the application is built from: handlers, state registered before the build, and
// the build-time configuration.
class Builder {
 public:
  Builder& setup(SetupHandler handler);
  Builder& on_run_event(RunEventHandler handler);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& on_menu_event(MenuEventHandler handler);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    state_->manage(std::move(value));
    return *this;
  }
  // Answers the page's bare-named commands (the program's command table).
  Builder& invoke_handler(InvokeHandler handler);
  // Answers the page's "plugin:<name>|..." commands.
  Builder& service(std::string name, ServiceHandler handler);
  // Runs `source` at document start in the top frame of every window's page (page world).
  Builder& page_script(std::string source);
  // For services: told of every window created, every window event and every run event,
  // besides the program's own handlers (see Handlers).
  Builder& on_window_created(std::function<void(Window&)> hook);
  Builder& observe_window_events(WindowEventHandler observer);
  Builder& observe_run_events(RunEventHandler observer);
  // Overrides the folder next to the executable (tests).
  Builder& resource_dir(std::filesystem::path dir);
  // Replaces the process environment for path look-ups (tests).
  Builder& environment(EnvLookup env);

 private:
  friend class App;
  Handlers handlers_;
  std::shared_ptr<StateRegistry> state_ = std::make_shared<StateRegistry>();
  std::optional<std::filesystem::path> resource_dir_;
  EnvLookup env_ = process_environment();
};

class App {
 public:
  App(Builder builder, Context context);
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppConfig& config() const { return context_.config; }
  // The embedded frontend's scheme and pages (see Context); for the backend.
  const Context& context() const { return context_; }
  const PathService& paths() const { return paths_; }
  StateRegistry& state() { return *state_; }
  template <class T>
  [[nodiscard]] Result<std::shared_ptr<T>> try_state() const {
    return state_->get<T>();
  }

  // Runs `job` on the main thread: at once when called there, else queued to the event loop.
  void run_on_main_thread(std::function<void()> job);
  AppHandle handle() const { return AppHandle(self_); }
  // Runs `job` on the main thread after `delay` (a zero delay: see host/timer.h), unless the
  // application goes first or cancel_timer() comes before; returns the id cancel_timer() takes.
  // For jobs that no object of their own owns a Timer for. Main thread.
  uint64_t run_after(std::chrono::milliseconds delay, std::function<void(App&)> job);
  void cancel_timer(uint64_t id) { timers_.erase(id); }
  // Runs a blocking job on the worker pool.
  void spawn_blocking(std::function<void()> job);
  // Adds a service once the application runs (one the setup step registers), answering
  // "plugin:<name>|..." from then on. Main thread.
  void add_service(std::string name, ServiceHandler handler);

  // Asks the application to exit with `code`; any thread. The run-event handler sees
  // ExitRequested and then Exit before the event loop ends. The process ends with the code of the
  // last request, except that a 0 never replaces a failure (see set_exit_code).
  void exit(int code);
  // Sets the code the process will end with, without asking it to end: a failure reported while
  // the user still reads about it ends in that failure, even if a quit comes first. Any thread.
  void set_exit_code(int code);
  bool exiting() const { return exiting_.load(); }

  // Runs the event loop: calls the setup handler once it runs, returns the exit code once it
  // ends. SIGTERM, SIGINT and SIGHUP mark the process-wide quit request (base/quit_request.h) and
  // request an exit with code 0; they are taken on a thread of their own, so they act even while
  // setup blocks the main thread (see host/quit_signals.h).
  int run();

  // The window's init scripts run after the services' page scripts.
  [[nodiscard]] virtual Result<std::shared_ptr<Window>> create_window(WindowOptions options) = 0;
  // Starts what the first window's page will need (a backend's web engine processes) ahead of
  // it, for the setup step to call while it waits on something else. Main thread; once is enough.
  virtual void warm_up_webviews() {}
  // The cache folder was emptied: the backend's web engine drops what it still holds of its
  // caches (its index of the files that went, what it keeps in memory). Any thread.
  virtual void forget_web_caches() const {}
  std::shared_ptr<Window> window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;

  // --- the screen, in physical pixels ---
  virtual std::vector<Monitor> monitors() const = 0;
  // The monitor the desktop calls primary; nothing when there is no monitor.
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // Where the pointer is, on the whole screen.
  [[nodiscard]] virtual Result<PhysicalPosition> cursor_position() const = 0;

  // Shows a dialog without blocking; `on_dismissed` runs on the main thread however it closes.
  virtual void show_message_dialog(MessageDialog dialog, std::function<void()> on_dismissed) = 0;
  // Shows a file chooser without blocking; `on_done` runs once on the main thread with the paths
  // chosen or nothing (cancelled), or an error when no chooser can be shown. Main thread.
  virtual void choose_files(FileChooserRequest request,
                            std::function<void(Result<ChosenFiles>)> on_done) = 0;
  // The desktop's clipboard. Main thread.
  virtual Clipboard& clipboard() = 0;

  // --- menus ---
  // Installs `menu` as the application's menu bar, replacing any earlier one. Main thread.
  [[nodiscard]] virtual Status set_menu(Menu menu) = 0;
  // Shows `menu` as a context menu of `window`, at `at` (from the top-left corner of the window's
  // page) or else at the pointer; `on_closed` runs once on the main thread when the menu has been
  // dismissed, after the chosen item (if any) has reached the menu-event handler. A context menu
  // still open is dismissed first, without a choice: only one has the pointer and the keyboard.
  // Main thread.
  virtual void show_context_menu(Window& window, Menu menu, std::optional<Point> at,
                                 std::function<void(Status)> on_closed) = 0;
  // --- the page bridge (host/app_ipc.cpp) ---
  // Checks one call from a page against the permission tables and hands it to its handler; the
  // responder gets exactly one reply. Main thread.
  void invoke(const Invocation& call, const Responder& responder);
  // Delivers an event to every page listening to it; any thread.
  void emit(std::string_view event, const nlohmann::json& payload);
  // The same, to the window `label` only.
  void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload);
  // Delivers one channel message (see host/channel.h); any thread.
  void send_to_channel(const std::string& webview, uint64_t channel, uint64_t index,
                       nlohmann::json message);

 protected:
  // Backend, in create_window: the scripts every page gets, then the window's own.
  void add_page_scripts(WindowOptions& options) const;
  // Backend, at the end of create_window: hands the new window to the services' hooks.
  void window_created(Window& window);
  // Backend: run the loop until quit_loop(); call start() once the loop runs.
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;
  // Backend: the exit has begun. A single-instance backend gives up its name here, so that a
  // launch made while this process is still stopping its server becomes the running instance
  // instead of handing its reopen to a process on its way out.
  virtual void exit_started() {}

  // For a backend whose loop cannot go on (the display is gone): runs the exit path now, unless
  // it has run already, with `code` combined as exit() does; returns the code to end with.
  int exit_at_once(int code);

  // Called by the backend once its loop runs: runs the setup handler (an error is fatal).
  void start();
  // Called by the backend when the program is launched again while it runs, with that launch's
  // arguments (its path left out) and working folder.
  void reopen(std::vector<std::string> arguments = {}, std::string working_dir = {});
  // Delivers a window event; returns false when a handler kept a close request from closing.
  bool dispatch_window_event(Window& window, WindowEvent::Kind kind);
  bool dispatch_window_event(Window& window, WindowEvent event);
  void dispatch_menu_event(const std::string& id);

  void add_window(std::shared_ptr<Window> window);
  void remove_window(std::string_view label);
  // A webview committed a new document: the old document's event listeners are gone.
  void page_document_changed(std::string_view webview) { listeners_.forget(webview); }

 private:
  void finish_exit(int code);
  void deliver_run_event(RunEvent event);
  // invoke() without its net for exceptions (host/app_ipc.cpp).
  void route_call(const Invocation& call, const Responder& responder);
  void register_event_service();
  std::shared_ptr<Window> webview_window(std::string_view webview) const;
  void eval_in(std::string_view webview, std::string script);
  void post_to_main_loop(std::function<void()> job);

  Context context_;
  std::shared_ptr<StateRegistry> state_;
  PathService paths_;
  Handlers handlers_;
  EventListeners listeners_;
  std::mutex channel_data_mutex_;
  std::map<uint64_t, nlohmann::json> channel_data_;
  uint64_t next_channel_data_ = 1;

  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<Window>> windows_;

  std::shared_ptr<App*> self_ = std::make_shared<App*>(this);
  std::map<uint64_t, Timer> timers_;
  uint64_t next_timer_ = 1;
  std::atomic<bool> exiting_{false};
  std::atomic<int> exit_code_{0};
  int final_code_ = 0;  // the code the Exit event carried
  WorkerPool workers_;
};

}  // namespace vemo::host
