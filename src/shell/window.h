#pragma once
// The main window: one webview showing the background server's pages, created hidden, with the
// scripts that run before the page's own, and the policy for links that leave the application.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"

namespace vemo::host {
class App;
class Window;
}  // namespace vemo::host

namespace vemo::shell {

// Hands a URL to the system's opener (http, https and mailto only; anything else is dropped).
using UrlOpener = std::function<void(const std::string& url)>;

inline constexpr std::string_view kMainWindowTitle = "Vemo Agent";
inline constexpr std::string_view kThemeSeedScript =
    "(function(){try{var t=localStorage.getItem(\"vemo-theme\");if(!t){t=\"{}\";localStorage."
    "setItem(\"vemo-theme\",t);}var d=t===\"dark\";document.documentElement.classList.toggle("
    "\"dark\",d);document.documentElement.style.colorScheme=d?\"dark\":\"light\";}catch(e){}})();";
inline constexpr std::string_view kNativeDesktopScript =
    "(function(){try{document.documentElement.classList.add(\"native-desktop\");}catch(e){}})();";
inline constexpr std::string_view kNativeVibrancyScript =
    "(function(){try{document.documentElement.classList.add(\"native-vibrancy\");}catch(e){}})();";
inline constexpr std::string_view kRemoveVibrancyScript =
    "document.documentElement.classList.remove(\"native-vibrancy\");";

// The theme-seeding script for a stored theme word.
std::string theme_seed_script(std::string_view theme);

// True when the main webview may go to `target`: the main URL's origin, about:blank and
// about:srcdoc. Anything else goes to `open_url` and stays out of the window.
bool navigation_allowed(const url::Url& main_url, std::string_view target,
                        const UrlOpener& open_url);

// Builds the hidden main window for `main_url`; the host's error when it cannot.
[[nodiscard]] Result<std::shared_ptr<host::Window>> build_window(host::App& app,
                                                                 const url::Url& main_url,
                                                                 const UrlOpener& open_url);

}  // namespace vemo::shell
