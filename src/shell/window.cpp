/*
 * Builds the hidden main window: one webview on the main URL with fixed size limits, a transparent
 * overlay title bar and the stored theme, plus the callbacks that decide navigation, send
 * new-window requests to the system opener, and react to page loads and document titles. The init
 * scripts are queued in order: the theme seed (only when a theme is stored), then the
 * native-desktop and native-vibrancy markers. After creation, the vibrancy result decides whether
 * the vibrancy marker stays.
 */
#include "shell/window.h"

#include <fmt/format.h>

#include "base/launch_instant.h"
#include "host/app.h"
#include "logging/desktop_log.h"
#include "native_prefs/theme.h"
#include "native_prefs/ui_prefs.h"
#include "shell/open_links.h"
#include "shell/reveal.h"
#include "shell/window_appkit.h"

namespace vemo::shell {
namespace {

constexpr int kInnerWidth = 1440;
constexpr int kInnerHeight = 900;
constexpr int kMinWidth = 900;
constexpr int kMinHeight = 600;

// A load that has not finished tells the open-links state that the page changed; a finished load
// schedules the fallback reveal of the main window. Both are logged with the time since launch.
void on_page_load(host::App& app, host::PageLoadEvent event) {
  const bool finished = event == host::PageLoadEvent::Finished;
  if (auto links = app.try_state<OpenLinks>(); links && !finished) (*links)->page_changed();
  if (finished) {
    reveal_main_window_later(app, reveal_delays().page_load_fallback, "page-load fallback");
  }
  logging::desktop_log(app, fmt::format("page load {} (+{}ms)", finished ? "finished" : "started",
                                        base::millis_since_launch()));
}

void on_document_title(host::App& app, const std::string& page_title) {
  // A document without a title leaves the window named after the product, not unnamed.
  const std::string title = page_title.empty() ? app.config().product_name : page_title;
  if (auto window = app.window(kMainWindowLabel)) {
    window_appkit::set_title_keeping_traffic_lights(*window, title);
  }
}

}  // namespace

// Spliced by hand rather than formatted, because the script's own braces would read as format
// fields; "dark" turns the template's "{}" into dark.
std::string theme_seed_script(std::string_view theme) {
  const size_t slot = kThemeSeedScript.find("{}");
  std::string script(kThemeSeedScript.substr(0, slot));
  script += theme;
  script += kThemeSeedScript.substr(slot + 2);
  return script;
}

bool navigation_allowed(const url::Url& main_url, std::string_view target,
                        const UrlOpener& open_url) {
  // An unparsable target falls through to the opener and is refused, like any foreign address.
  if (auto parsed = url::parse(target)) {
    if (url::same_origin(main_url, *parsed)) return true;
    if (parsed->scheme() == "about" && (parsed->path() == "blank" || parsed->path() == "srcdoc")) {
      return true;
    }
  }
  if (open_url) open_url(std::string(target));
  return false;
}

Result<std::shared_ptr<host::Window>> build_window(host::App& app, const url::Url& main_url,
                                                   const UrlOpener& open_url) {
  const std::optional<host::Theme> theme = native_prefs::load_ui_prefs(app).theme;

  host::WindowOptions options;
  options.label = std::string(kMainWindowLabel);
  options.url = main_url.href();
  options.title = std::string(kMainWindowTitle);
  options.width = kInnerWidth;
  options.height = kInnerHeight;
  options.min_width = kMinWidth;
  options.min_height = kMinHeight;
  options.resizable = true;
  options.visible = false;
  options.transparent = true;
  options.overlay_titlebar = true;
  options.hidden_title = true;
  options.accept_first_mouse = true;
  options.traffic_light_position = {window_appkit::kTrafficLightX,
                                    window_appkit::traffic_light_y()};
  options.theme = theme;

  options.on_navigation = [main_url, open_url](const std::string& target) {
    return navigation_allowed(main_url, target, open_url);
  };
  // No second window, whatever the address: the system opener gets it.
  options.on_new_window = [open_url](const std::string& target) {
    if (open_url) open_url(target);
  };
  // The callbacks hold the app by pointer, so the app must outlive the window.
  host::App* owner = &app;
  options.on_page_load = [owner](host::PageLoadEvent event, const std::string&) {
    on_page_load(*owner, event);
  };
  options.on_document_title = [owner](const std::string& title) {
    on_document_title(*owner, title);
  };

  if (theme) options.init_scripts.push_back(theme_seed_script(native_prefs::theme_word(*theme)));
  options.init_scripts.emplace_back(kNativeDesktopScript);
  options.init_scripts.emplace_back(kNativeVibrancyScript);

  auto window = VEMO_TRY(app.create_window(std::move(options)));
  logging::desktop_log(app,
                       fmt::format("window built, hidden (+{}ms)", base::millis_since_launch()));

  // When the backdrop cannot be applied, the marker class is removed from the current document at
  // once.
  if (!window->apply_vibrancy(host::Vibrancy{})) {
    (void)window->eval(kRemoveVibrancyScript);
    // Without a backdrop no later document may claim one either: a page styled for vibrancy
    // would otherwise draw see-through over nothing.
    (void)window->remove_init_script(kNativeVibrancyScript);
  }
  window_appkit::refresh_traffic_lights(*window);
  return window;
}

}  // namespace vemo::shell
