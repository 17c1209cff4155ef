// The "app" service: what the program is (from its build-time configuration) and the
// application's life events for pages that register for them.
#include <fmt/format.h>

#include <algorithm>

#include "host/app.h"
#include "host/builtins/app_listeners.h"
#include "host/builtins/builtins.h"
#include "host/builtins/services.h"

namespace vemo::host::builtins {

// The limit counts the listeners of all windows together. Ids start at 1 and only grow, so an id
// freed by remove is not handed out again; check_id relies on ids being positive.
Result<int64_t> AppListeners::add(std::string_view window, std::string_view kind) {
  std::lock_guard lock(mutex_);
  // With 256 listeners held, the next add fails whatever window asks; a remove or forget_window
  // makes room again.
  if (listeners_.size() >= kMaxAppListeners) {
    return fail(fmt::format("too many app listeners (at most {})", kMaxAppListeners));
  }
  const int64_t id = next_id_++;
  listeners_.emplace(id, Listener{std::string(window), std::string(kind)});
  return id;
}

// Unknown ids and ids held by another window are ignored without an error, so one window cannot
// drop another's listener.
void AppListeners::remove(std::string_view window, int64_t id) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(id);
  if (it != listeners_.end() && it->second.window == window) listeners_.erase(it);
}

void AppListeners::forget_window(std::string_view window) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.window == window; });
}

// The map is walked in id order, so windows come out in the order of their first listener of
// `kind`. The linear search keeps duplicates out: "main" registered twice for "reopen" appears
// once and hears each event once.
std::vector<std::string> AppListeners::windows_for(std::string_view kind) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> windows;
  for (const auto& [id, listener] : listeners_) {
    if (listener.kind == kind && std::ranges::find(windows, listener.window) == windows.end()) {
      windows.push_back(listener.window);
    }
  }
  return windows;
}

namespace {

using nlohmann::json;

// The result of try_state is dereferenced unchecked; register_builtins puts this table in the
// state before the commands are served.
std::shared_ptr<AppListeners> listeners(const CommandCall& call) {
  return *call.app().try_state<AppListeners>();
}

// The two accepted kinds are the same strings app_event passes to windows_for, so a new kind must
// be added in both places.
std::optional<std::string> check_kind(const json& value) {
  const auto& kind = value.get_ref<const std::string&>();
  if (kind == "reopen" || kind == "exit-requested") return std::nullopt;
  return R"(expected "reopen" or "exit-requested")";
}

std::optional<std::string> check_id(const json& value) {
  if (value.is_number_integer() && value.get<int64_t>() > 0) return std::nullopt;
  return "expected a listener id";
}

const CommandDef kCommands[] = {
    {"name",
     {},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult { return json(c.app().config().product_name); }},
    {"version",
     {},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult { return json(c.app().config().version_text); }},
    {"identifier",
     {},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult { return json(c.app().config().identifier); }},
    // The host is built with the program, from the same sources: it carries the program's version.
    {"host_version",
     {},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult { return json(c.app().config().version_text); }},
    // The program is installed as a plain folder; only an AppImage says what it is.
    {"bundle_type",
     {},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       // Null unless APPIMAGE is set and non-empty; any other installation reports no bundle type.
       auto appimage = c.app().paths().variable("APPIMAGE");
       return appimage && !appimage->empty() ? json("appimage") : json();
     }},
    {"supports_multiple_windows",
     {},
     RunsOn::Main,
     [](const CommandCall&) -> CommandResult { return json(true); }},
    {"register_listener",
     {{"event", ArgType::String, false, check_kind}},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       // The listener is held under the calling window's label, so it goes when window_removed
       // forgets that window; the only failure from add is the limit.
       auto id = listeners(c)->add(c.window_label(), c.string("event"));
       if (!id) return fail(id.error());
       return json(*id);
     }},
    {"remove_listener",
     {{"id", ArgType::Number, false, check_id}},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       // Returns null whether or not the id was found.
       listeners(c)->remove(c.window_label(), c.value("id").get<int64_t>());
       return nullptr;
     }},
};

}  // namespace

std::span<const CommandDef> app_commands() {
  return kCommands;
}

// Without the table nothing can have registered, so the event is dropped. Reopen carries
// hasVisibleWindows and exit-requested carries the exit code; every other kind of event is
// ignored.
void app_event(App& app, const RunEvent& event) {
  auto table = app.try_state<AppListeners>();
  if (!table) return;
  if (event.kind == RunEvent::Kind::Reopen) {
    for (const auto& window : (*table)->windows_for("reopen")) {
      app.emit_to(window, kReopenEvent, {{"hasVisibleWindows", event.has_visible_windows}});
    }
  } else if (event.kind == RunEvent::Kind::ExitRequested) {
    for (const auto& window : (*table)->windows_for("exit-requested")) {
      app.emit_to(window, kExitRequestedEvent, {{"code", event.code}});
    }
  }
}

}  // namespace vemo::host::builtins
