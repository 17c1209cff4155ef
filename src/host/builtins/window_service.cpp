// The "window" service: what the page may ask about a window (geometry in physical pixels,
// monitors, the pointer, states, title, theme) and the four changes it is granted: close,
// minimize, start_dragging and toggle_maximize. Every command takes an optional `label` and
// otherwise means the calling window.
#include <fmt/format.h>

#include "host/app.h"
#include "host/builtins/replies.h"
#include "host/builtins/services.h"

namespace vemo::host::builtins {
namespace {

using nlohmann::json;

// The only answer for activity_name and scene_identifier: every such call fails with this text,
// whatever label is given.
constexpr std::string_view kNotSupported = "not supported on this platform";

// A query of the target window, turned into JSON.
template <class Query>
CommandResult ask(const CommandCall& call, Query query) {
  // target_window resolves the `label` argument, or else the calling window, and its error goes to
  // the page unchanged. The query must return a Result whose value nlohmann::json can convert,
  // such as bool, double or std::string.
  auto window = target_window(call);
  if (!window) return fail(window.error());
  auto answer = query(**window);
  if (!answer) return fail(answer.error());
  return json(*answer);
}

// Reads the whole traits snapshot and picks one flag through the member pointer; for example,
// &WindowTraits::resizable answers true or false. A failed traits() read fails the command.
CommandResult trait(const CommandCall& call, bool WindowTraits::*member) {
  return ask(call, [member](Window& w) -> Result<bool> {
    auto traits = w.traits();
    if (!traits) return fail(traits.error());
    return (*traits).*member;
  });
}

// Same flow as ask(), but calls a Window member through a pointer and shapes the answer with
// position_json.
CommandResult position_of(const CommandCall& call,
                          Result<PhysicalPosition> (Window::*query)() const) {
  auto window = target_window(call);
  if (!window) return fail(window.error());
  auto position = ((**window).*query)();
  if (!position) return fail(position.error());
  return position_json(*position);
}

// Same flow as position_of(), shaping a size with size_json.
CommandResult size_of(const CommandCall& call, Result<PhysicalSize> (Window::*query)() const) {
  auto window = target_window(call);
  if (!window) return fail(window.error());
  auto size = ((**window).*query)();
  if (!size) return fail(size.error());
  return size_json(*size);
}

// With `only_resizable` set (internal_toggle_maximize), a window whose traits say it is not
// resizable answers null and is left unchanged. Success also answers null.
CommandResult toggle_maximize(const CommandCall& call, bool only_resizable) {
  auto window = target_window(call);
  if (!window) return fail(window.error());
  Window& w = **window;
  if (only_resizable) {
    // A double click on a custom title bar: a window of fixed size stays as it is.
    auto traits = w.traits();
    if (!traits) return fail(traits.error());
    if (!traits->resizable) return nullptr;
  }
  auto maximized = w.is_maximized();
  if (!maximized) return fail(maximized.error());
  // The current state decides the action: a maximized window is unmaximized, any other window is
  // maximized.
  auto done = *maximized ? w.unmaximize() : w.maximize();
  if (!done) return fail(done.error());
  return nullptr;
}

// Runs one Status-returning action (close, minimize, start_dragging) on the target window and
// answers null on success.
CommandResult act(const CommandCall& call, Status (Window::*action)()) {
  auto window = target_window(call);
  if (!window) return fail(window.error());
  // `window` holds its own reference, so the window outlives the action even when closing
  // removes it from the application.
  if (auto done = ((**window).*action)(); !done) return fail(done.error());
  return nullptr;
}

// Runs only after fits() confirmed a number, so get<double> is defined. The range is that of a
// 32-bit int, keeping the cast in monitor_from_point in range: 3e9 is refused, while -2147483648
// and 2147483647 pass. Fractions pass and are truncated toward zero, so 10.9 becomes 10.
std::optional<std::string> check_coordinate(const json& value) {
  const double v = value.get<double>();
  if (v < -2147483648.0 || v > 2147483647.0) return "expected a coordinate in pixels";
  return std::nullopt;
}

// Builds one main-thread entry taking only the label, which answers a single bool flag of
// WindowTraits through trait().
#define VEMO_TRAIT(name, member)                                                              \
  {                                                                                           \
    name, {kLabelArg}, RunsOn::Main,                                                          \
        [](const CommandCall& c) -> CommandResult { return trait(c, &WindowTraits::member); } \
  }

// Every entry runs on the main thread; service_from_table looks names up exactly. get_all_windows
// and available_monitors declare no arguments, so a label sent to them is never checked.
const CommandDef kCommands[] = {
    {"get_all_windows",
     {},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       json labels = json::array();
       // Labels come in the order app().windows() yields them.
       for (const auto& w : c.app().windows()) labels.push_back(w->label());
       return labels;
     }},
    {"available_monitors",
     {},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       json monitors = json::array();
       for (const auto& m : c.app().monitors()) monitors.push_back(monitor_json(m));
       return monitors;
     }},
    {"primary_monitor",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult { return monitor_json(c.app().primary_monitor()); }},
    {"current_monitor",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       // The monitor the target window is on; a failure to resolve the window or its monitor fails
       // the command.
       auto window = target_window(c);
       if (!window) return fail(window.error());
       auto monitor = (*window)->current_monitor();
       if (!monitor) return fail(monitor.error());
       return monitor_json(*monitor);
     }},
    {"monitor_from_point",
     {kLabelArg,
      {"x", ArgType::Number, false, check_coordinate},
      {"y", ArgType::Number, false, check_coordinate}},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       // check_coordinate has already bounded both values, so these casts stay in int range.
       const PhysicalPosition at{static_cast<int>(c.value("x").get<double>()),
                                 static_cast<int>(c.value("y").get<double>())};
       return monitor_json(monitor_at(c.app().monitors(), at));
     }},
    {"cursor_position",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       // The pointer position comes from the application; the declared label is not consulted.
       auto at = c.app().cursor_position();
       if (!at) return fail(at.error());
       return position_json(*at);
     }},
    {"inner_position",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) { return position_of(c, &Window::inner_position); }},
    {"outer_position",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) { return position_of(c, &Window::outer_position); }},
    {"inner_size",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) { return size_of(c, &Window::inner_size); }},
    {"outer_size",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) { return size_of(c, &Window::outer_size); }},
    {"scale_factor",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) { return ask(c, [](Window& w) { return w.scale_factor(); }); }},
    {"is_maximized",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) { return ask(c, [](Window& w) { return w.is_maximized(); }); }},
    {"is_minimized",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) { return ask(c, [](Window& w) { return w.is_minimized(); }); }},
    {"is_visible",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) { return ask(c, [](Window& w) { return w.is_visible(); }); }},
    VEMO_TRAIT("is_focused", focused),
    VEMO_TRAIT("is_decorated", decorated),
    VEMO_TRAIT("is_resizable", resizable),
    VEMO_TRAIT("is_closable", closable),
    VEMO_TRAIT("is_maximizable", maximizable),
    VEMO_TRAIT("is_minimizable", minimizable),
    VEMO_TRAIT("is_always_on_top", always_on_top),
    VEMO_TRAIT("is_fullscreen", fullscreen),
    VEMO_TRAIT("is_enabled", enabled),
    {"title",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) { return ask(c, [](Window& w) { return w.current_title(); }); }},
    {"theme",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) {
       return ask(c, [](Window& w) -> Result<std::string> {
         auto theme = w.current_theme();
         if (!theme) return fail(theme.error());
         // Any theme other than Theme::Dark is reported as "light".
         return std::string(*theme == Theme::Dark ? "dark" : "light");
       });
     }},
    // Scenes and activities belong to iPadOS and iOS; a desktop window has neither.
    {"activity_name",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall&) -> CommandResult { return fail(std::string(kNotSupported)); }},
    {"scene_identifier",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall&) -> CommandResult { return fail(std::string(kNotSupported)); }},
    {"close",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) { return act(c, &Window::close); }},
    {"minimize",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) { return act(c, &Window::minimize); }},
    {"start_dragging",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) { return act(c, &Window::start_dragging); }},
    {"toggle_maximize",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) { return toggle_maximize(c, false); }},
    {"internal_toggle_maximize",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) { return toggle_maximize(c, true); }},
};

#undef VEMO_TRAIT

}  // namespace

// The span views the static table, which lives as long as the program, as service_from_table
// requires.
std::span<const CommandDef> window_commands() {
  return kCommands;
}

}  // namespace vemo::host::builtins
