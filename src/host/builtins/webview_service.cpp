// The "webview" service: the webviews (one per window here, named like it), where each lies in
// its window and how large it is, and the web inspector.
#include <fmt/format.h>

#include "host/app.h"
#include "host/builtins/replies.h"
#include "host/builtins/services.h"

namespace vemo::host::builtins {
namespace {

using nlohmann::json;

// The window holding the webview `label`, else the caller's.
Result<std::shared_ptr<Window>> webview_window(const CommandCall& call) {
  const json* label = call.optional("label");
  if (!label) {
    if (auto own = call.window()) return own;
    return fail(fmt::format("webview not found: {}", call.window_label()));
  }
  const auto& name = label->get_ref<const std::string&>();
  for (const auto& w : call.app().windows()) {
    if (w->webview_label() == name) return w;
  }
  return fail(fmt::format("webview not found: {}", name));
}

#ifdef VEMO_DEVTOOLS
constexpr bool kDevtools = true;
#else
constexpr bool kDevtools = false;
#endif

const CommandDef kCommands[] = {
    {"get_all_webviews",
     {},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       json webviews = json::array();
       for (const auto& w : c.app().windows()) {
         webviews.push_back({{"label", w->webview_label()}, {"windowLabel", w->label()}});
       }
       return webviews;
     }},
    {"webview_position",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       auto window = webview_window(c);
       if (!window) return fail(window.error());
       auto position = (*window)->webview_position();
       if (!position) return fail(position.error());
       return position_json(*position);
     }},
    {"webview_size",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       auto window = webview_window(c);
       if (!window) return fail(window.error());
       auto size = (*window)->webview_size();
       if (!size) return fail(size.error());
       return size_json(*size);
     }},
    // The inspector runs any script in any of the page's worlds, the bridge's included, and shows
    // everything the page holds: a tool for development builds, not for the shipped program.
    {"internal_toggle_devtools",
     {kLabelArg},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       if (!kDevtools) return fail("the web inspector is only available in development builds");
       auto window = webview_window(c);
       if (!window) return fail(window.error());
       if (auto toggled = (*window)->toggle_devtools(); !toggled) return fail(toggled.error());
       return nullptr;
     }},
};

}  // namespace

std::span<const CommandDef> webview_commands() {
  return kCommands;
}

}  // namespace vemo::host::builtins
