#include "services/window_state.h"

#include <map>
#include <memory>

#include "base/files.h"
#include "host/command_def.h"
#include "services/window_state_file.h"

namespace vemo::services {
namespace {

using host::CommandDef;
using host::RunsOn;
namespace ws = window_state;

// The service's commands. The page is granted none of them, so the permission tables refuse
// every call before it gets here; they stay unbuilt.
const CommandDef kCommands[] = {
    {"filename", {}, RunsOn::Main, nullptr},
    {"restore_state", {}, RunsOn::Main, nullptr},
    {"save_window_state", {}, RunsOn::Main, nullptr},
};

struct Followed {
  ws::Tracker tracker;
  // Whether the window has been on screen: a window the window manager never placed has no
  // geometry of its own, and its saved entry stays as it was.
  bool placed = false;
};

// Everything happens on the main thread: window creation, window events and the exit.
class WindowStateService {
 public:
  void window_created(host::Window& window) {
    load(window.app());
    Followed& followed = windows_[window.label()];
    const auto saved = saved_.find(window.label());
    if (saved == saved_.end()) {
      sample(window, followed);
      return;
    }
    const ws::Restore restore = ws::plan_restore(saved->second, window.app().monitors());
    // What the window is given is what it has until the window manager says otherwise; taken
    // first, so that whatever the window reports while it is being restored comes after it.
    const auto current = window.outer_position();
    followed.tracker.observe(
        {restore.position.value_or(current.value_or(host::PhysicalPosition{})), restore.size},
        ws::Shape{}, ws::Tracker::Clock::now());
    // Position, size, maximized state: the window manager keeps the first two as the geometry
    // to come back to when the window is unmaximized.
    if (restore.position) (void)window.set_position(*restore.position);
    (void)window.set_size(restore.size);
    if (restore.maximize) (void)window.maximize();
  }

  void window_event(host::Window& window, const host::WindowEvent& event) {
    if (event.kind != host::WindowEvent::Kind::Moved &&
        event.kind != host::WindowEvent::Kind::Resized) {
      return;
    }
    Followed& followed = windows_[window.label()];
    followed.placed = true;
    sample(window, followed);
  }

  void run_event(host::App& app, const host::RunEvent& event) {
    if (event.kind != host::RunEvent::Kind::Exit) return;
    load(app);
    ws::Entries entries = saved_;
    for (auto& [label, followed] : windows_) {
      if (!followed.placed) continue;
      bool visible = false;
      // A window still there is asked once more (a display already gone answers nothing, and
      // what was followed stands).
      if (auto window = app.window(label)) {
        sample(*window, followed);
        visible = window->is_visible().value_or(false);
      }
      if (auto entry = followed.tracker.entry(visible)) entries.insert_or_assign(label, *entry);
    }
    auto path = file(app);
    if (!path) return;
    (void)base::write_file_atomically(*path, ws::serialize(entries));
  }

 private:
  static Result<std::filesystem::path> file(const host::App& app) {
    return VEMO_TRY(app.paths().app_data_dir()) / std::string(ws::kFileName);
  }

  void load(const host::App& app) {
    if (loaded_) return;
    loaded_ = true;
    auto path = file(app);
    if (!path) return;
    auto text = base::read_file(*path);
    if (!text) return;
    if (auto entries = ws::parse(*text)) saved_ = std::move(*entries);
  }

  static void sample(host::Window& window, Followed& followed) {
    auto position = window.outer_position();
    auto size = window.inner_size();
    auto maximized = window.is_maximized();
    auto minimized = window.is_minimized();
    if (!position || !size || !maximized || !minimized) return;
    // A backend that cannot tell has a decorated window that is not full screen.
    const host::WindowTraits traits = window.traits().value_or(host::WindowTraits{});
    followed.tracker.observe({*position, *size},
                             {.maximized = *maximized,
                              .minimized = *minimized,
                              .fullscreen = traits.fullscreen,
                              .decorated = traits.decorated},
                             ws::Tracker::Clock::now());
  }

  bool loaded_ = false;
  ws::Entries saved_;
  std::map<std::string, Followed, std::less<>> windows_;
};

}  // namespace

Status register_window_state(host::Builder& builder) {
  auto service = std::make_shared<WindowStateService>();
  builder.service(std::string(kWindowStateService), host::service_from_table(kCommands));
  builder.on_window_created([service](host::Window& window) { service->window_created(window); });
  builder.observe_window_events([service](host::Window& window, host::WindowEvent& event) {
    service->window_event(window, event);
  });
  builder.observe_run_events(
      [service](host::App& app, host::RunEvent& event) { service->run_event(app, event); });
  return {};
}

}  // namespace vemo::services
