/*
 * Holds the program's fixed table of allowed commands and its published permission table, and
 * decides whether a calling page may run a command. command_allowed finds the command through a
 * name index built once. It then classes the page as Local (the asset scheme on host localhost, no
 * port) or Remote from its parsed URL, and tries the command's grants of that class. A Remote
 * grant must also match the page URL against its pattern, and the first grant whose window or
 * webview globs match the caller's labels allows the call. The parsed form of the last URL is
 * cached per thread and shared by is_local_url and url_pattern_match.
 */
#include "config/permissions.h"

#include <fmt/format.h>

#include <array>
#include <unordered_map>

#include "base/url.h"
#include "config/app_config.h"
#include "config/url_pattern.h"

namespace vemo::config {
namespace {

// This is the one label every grant names; it is the same text as kMainWindowLabel.
constexpr std::array<std::string_view, 1> kMainWindow = {"main"};

// Every allowed command carries the same two grants: the embedded frontend and the background
// server's pages on the loopback address, both in the main window only.
constexpr std::array<Grant, 2> kMainWindowGrants = {
    Grant{ExecutionContext::Local, {}, kMainWindow, {}},
    Grant{ExecutionContext::Remote, "http://127.0.0.1:*/*", kMainWindow, {}},
};

// Every entry shares the one kMainWindowGrants span, so changing those grants changes the rule for
// all commands at once.
#define VEMO_ALLOW(name)    \
  AllowedCommand {          \
    name, kMainWindowGrants \
  }

// Names are looked up whole and case-sensitively through command_index, not as globs. This is the
// only table command_allowed reads. Published permissions whose commands are absent here do not
// make those commands callable; examples are window set_size, clipboard write_image, write_html
// and clear, dialog message, process exit and the window-state set.
constexpr std::array kAllowedCommands = {
    // the shell's own commands
    VEMO_ALLOW("app_ready"),
    VEMO_ALLOW("clear_app_cache"),
    VEMO_ALLOW("get_desktop_api_token"),
    VEMO_ALLOW("list_apps_for_file"),
    VEMO_ALLOW("open_external_url"),
    VEMO_ALLOW("open_log_dir"),
    VEMO_ALLOW("open_path"),
    VEMO_ALLOW("open_path_with"),
    VEMO_ALLOW("quit_app"),
    VEMO_ALLOW("reveal_item_in_dir"),
    VEMO_ALLOW("set_close_quits"),
    VEMO_ALLOW("set_ui_theme"),
    VEMO_ALLOW("show_main_window_cmd"),
    VEMO_ALLOW("show_popup_menu"),
    VEMO_ALLOW("window_painted"),
    // app
    VEMO_ALLOW("plugin:app|bundle_type"),
    VEMO_ALLOW("plugin:app|host_version"),
    VEMO_ALLOW("plugin:app|identifier"),
    VEMO_ALLOW("plugin:app|name"),
    VEMO_ALLOW("plugin:app|register_listener"),
    VEMO_ALLOW("plugin:app|remove_listener"),
    VEMO_ALLOW("plugin:app|supports_multiple_windows"),
    VEMO_ALLOW("plugin:app|version"),
    // event
    VEMO_ALLOW("plugin:event|emit"),
    VEMO_ALLOW("plugin:event|emit_to"),
    VEMO_ALLOW("plugin:event|listen"),
    VEMO_ALLOW("plugin:event|unlisten"),
    // image
    VEMO_ALLOW("plugin:image|from_bytes"),
    VEMO_ALLOW("plugin:image|from_path"),
    VEMO_ALLOW("plugin:image|new"),
    VEMO_ALLOW("plugin:image|rgba"),
    VEMO_ALLOW("plugin:image|size"),
    // menu
    VEMO_ALLOW("plugin:menu|append"),
    VEMO_ALLOW("plugin:menu|create_default"),
    VEMO_ALLOW("plugin:menu|get"),
    VEMO_ALLOW("plugin:menu|insert"),
    VEMO_ALLOW("plugin:menu|is_checked"),
    VEMO_ALLOW("plugin:menu|is_enabled"),
    VEMO_ALLOW("plugin:menu|items"),
    VEMO_ALLOW("plugin:menu|new"),
    VEMO_ALLOW("plugin:menu|popup"),
    VEMO_ALLOW("plugin:menu|prepend"),
    VEMO_ALLOW("plugin:menu|remove"),
    VEMO_ALLOW("plugin:menu|remove_at"),
    VEMO_ALLOW("plugin:menu|set_accelerator"),
    VEMO_ALLOW("plugin:menu|set_as_app_menu"),
    VEMO_ALLOW("plugin:menu|set_as_help_menu_for_nsapp"),
    VEMO_ALLOW("plugin:menu|set_as_window_menu"),
    VEMO_ALLOW("plugin:menu|set_as_windows_menu_for_nsapp"),
    VEMO_ALLOW("plugin:menu|set_checked"),
    VEMO_ALLOW("plugin:menu|set_enabled"),
    VEMO_ALLOW("plugin:menu|set_icon"),
    VEMO_ALLOW("plugin:menu|set_text"),
    VEMO_ALLOW("plugin:menu|text"),
    // path
    VEMO_ALLOW("plugin:path|basename"),
    VEMO_ALLOW("plugin:path|dirname"),
    VEMO_ALLOW("plugin:path|extname"),
    VEMO_ALLOW("plugin:path|is_absolute"),
    VEMO_ALLOW("plugin:path|join"),
    VEMO_ALLOW("plugin:path|normalize"),
    VEMO_ALLOW("plugin:path|resolve"),
    VEMO_ALLOW("plugin:path|resolve_directory"),
    // resources
    VEMO_ALLOW("plugin:resources|close"),
    // tray
    VEMO_ALLOW("plugin:tray|get_by_id"),
    VEMO_ALLOW("plugin:tray|new"),
    VEMO_ALLOW("plugin:tray|remove_by_id"),
    VEMO_ALLOW("plugin:tray|set_icon"),
    VEMO_ALLOW("plugin:tray|set_icon_as_template"),
    VEMO_ALLOW("plugin:tray|set_icon_with_as_template"),
    VEMO_ALLOW("plugin:tray|set_menu"),
    VEMO_ALLOW("plugin:tray|set_show_menu_on_left_click"),
    VEMO_ALLOW("plugin:tray|set_temp_dir_path"),
    VEMO_ALLOW("plugin:tray|set_title"),
    VEMO_ALLOW("plugin:tray|set_tooltip"),
    VEMO_ALLOW("plugin:tray|set_visible"),
    // webview
    VEMO_ALLOW("plugin:webview|get_all_webviews"),
    VEMO_ALLOW("plugin:webview|internal_toggle_devtools"),
    VEMO_ALLOW("plugin:webview|webview_position"),
    VEMO_ALLOW("plugin:webview|webview_size"),
    // window: the read-only defaults and the four granted changes
    VEMO_ALLOW("plugin:window|activity_name"),
    VEMO_ALLOW("plugin:window|available_monitors"),
    VEMO_ALLOW("plugin:window|current_monitor"),
    VEMO_ALLOW("plugin:window|cursor_position"),
    VEMO_ALLOW("plugin:window|get_all_windows"),
    VEMO_ALLOW("plugin:window|inner_position"),
    VEMO_ALLOW("plugin:window|inner_size"),
    VEMO_ALLOW("plugin:window|internal_toggle_maximize"),
    VEMO_ALLOW("plugin:window|is_always_on_top"),
    VEMO_ALLOW("plugin:window|is_closable"),
    VEMO_ALLOW("plugin:window|is_decorated"),
    VEMO_ALLOW("plugin:window|is_enabled"),
    VEMO_ALLOW("plugin:window|is_focused"),
    VEMO_ALLOW("plugin:window|is_fullscreen"),
    VEMO_ALLOW("plugin:window|is_maximizable"),
    VEMO_ALLOW("plugin:window|is_maximized"),
    VEMO_ALLOW("plugin:window|is_minimizable"),
    VEMO_ALLOW("plugin:window|is_minimized"),
    VEMO_ALLOW("plugin:window|is_resizable"),
    VEMO_ALLOW("plugin:window|is_visible"),
    VEMO_ALLOW("plugin:window|monitor_from_point"),
    VEMO_ALLOW("plugin:window|outer_position"),
    VEMO_ALLOW("plugin:window|outer_size"),
    VEMO_ALLOW("plugin:window|primary_monitor"),
    VEMO_ALLOW("plugin:window|scale_factor"),
    VEMO_ALLOW("plugin:window|scene_identifier"),
    VEMO_ALLOW("plugin:window|theme"),
    VEMO_ALLOW("plugin:window|title"),
    VEMO_ALLOW("plugin:window|close"),
    VEMO_ALLOW("plugin:window|minimize"),
    VEMO_ALLOW("plugin:window|start_dragging"),
    VEMO_ALLOW("plugin:window|toggle_maximize"),
    // notification
    VEMO_ALLOW("plugin:notification|batch"),
    VEMO_ALLOW("plugin:notification|cancel"),
    VEMO_ALLOW("plugin:notification|check_permissions"),
    VEMO_ALLOW("plugin:notification|create_channel"),
    VEMO_ALLOW("plugin:notification|delete_channel"),
    VEMO_ALLOW("plugin:notification|get_active"),
    VEMO_ALLOW("plugin:notification|get_pending"),
    VEMO_ALLOW("plugin:notification|is_permission_granted"),
    VEMO_ALLOW("plugin:notification|list_channels"),
    VEMO_ALLOW("plugin:notification|notify"),
    VEMO_ALLOW("plugin:notification|permission_state"),
    VEMO_ALLOW("plugin:notification|register_action_types"),
    VEMO_ALLOW("plugin:notification|register_listener"),
    VEMO_ALLOW("plugin:notification|remove_active"),
    VEMO_ALLOW("plugin:notification|remove_listener"),
    VEMO_ALLOW("plugin:notification|request_permission"),
    VEMO_ALLOW("plugin:notification|show"),
    // autostart
    VEMO_ALLOW("plugin:autostart|disable"),
    VEMO_ALLOW("plugin:autostart|enable"),
    VEMO_ALLOW("plugin:autostart|is_enabled"),
    // clipboard-manager
    VEMO_ALLOW("plugin:clipboard-manager|read_image"),
    VEMO_ALLOW("plugin:clipboard-manager|read_text"),
    VEMO_ALLOW("plugin:clipboard-manager|write_text"),
    // dialog
    VEMO_ALLOW("plugin:dialog|open"),
    VEMO_ALLOW("plugin:dialog|save"),
    // process
    VEMO_ALLOW("plugin:process|restart"),
    // updater
    VEMO_ALLOW("plugin:updater|check"),
    VEMO_ALLOW("plugin:updater|download"),
    VEMO_ALLOW("plugin:updater|download_and_install"),
    VEMO_ALLOW("plugin:updater|install"),
};

#undef VEMO_ALLOW

// --- published permissions ---
#define VEMO_LIST(id, ...) \
  constexpr std::array<std::string_view, std::size({__VA_ARGS__})> id = {__VA_ARGS__}

// Each VEMO_LIST sizes its array from its argument count, so kEventDefault below has four
// elements. The lists hold bare command names; the service is given separately in
// kPublishedPermissions.
VEMO_LIST(kAppReady, "app_ready");
VEMO_LIST(kClearAppCache, "clear_app_cache");
VEMO_LIST(kGetDesktopApiToken, "get_desktop_api_token");
VEMO_LIST(kListAppsForFile, "list_apps_for_file");
VEMO_LIST(kOpenExternalUrl, "open_external_url");
VEMO_LIST(kOpenLogDir, "open_log_dir");
VEMO_LIST(kOpenPath, "open_path");
VEMO_LIST(kOpenPathWith, "open_path_with");
VEMO_LIST(kQuitApp, "quit_app");
VEMO_LIST(kRevealItemInDir, "reveal_item_in_dir");
VEMO_LIST(kSetCloseQuits, "set_close_quits");
VEMO_LIST(kSetUiTheme, "set_ui_theme");
VEMO_LIST(kShowMainWindowCmd, "show_main_window_cmd");
VEMO_LIST(kShowPopupMenu, "show_popup_menu");
VEMO_LIST(kWindowPainted, "window_painted");

// From here to kWindowDefault, each list names the same commands as the matching section of
// kAllowedCommands, minus the plugin prefix; nothing here keeps the two in step.
VEMO_LIST(kAppDefault, "bundle_type", "host_version", "identifier", "name", "register_listener",
          "remove_listener", "supports_multiple_windows", "version");
VEMO_LIST(kEventDefault, "emit", "emit_to", "listen", "unlisten");
VEMO_LIST(kImageDefault, "from_bytes", "from_path", "new", "rgba", "size");
VEMO_LIST(kMenuDefault, "append", "create_default", "get", "insert", "is_checked", "is_enabled",
          "items", "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
          "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
          "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
          "text");
VEMO_LIST(kPathDefault, "basename", "dirname", "extname", "is_absolute", "join", "normalize",
          "resolve", "resolve_directory");
VEMO_LIST(kResourcesDefault, "close");
VEMO_LIST(kTrayDefault, "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
          "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
          "set_temp_dir_path", "set_title", "set_tooltip", "set_visible");
VEMO_LIST(kWebviewDefault, "get_all_webviews", "internal_toggle_devtools", "webview_position",
          "webview_size");
VEMO_LIST(kWindowDefault, "activity_name", "available_monitors", "current_monitor",
          "cursor_position", "get_all_windows", "inner_position", "inner_size",
          "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
          "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
          "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
          "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier",
          "theme", "title");
VEMO_LIST(kWindowClose, "close");
VEMO_LIST(kWindowMinimize, "minimize");
VEMO_LIST(kWindowStartDragging, "start_dragging");
VEMO_LIST(kWindowToggleMaximize, "toggle_maximize");
// Both allow-set-size and deny-set-size use this list.
VEMO_LIST(kWindowSetSize, "set_size");
VEMO_LIST(kNotificationDefault, "batch", "cancel", "check_permissions", "create_channel",
          "delete_channel", "get_active", "get_pending", "is_permission_granted", "list_channels",
          "notify", "permission_state", "register_action_types", "register_listener",
          "remove_active", "remove_listener", "request_permission", "show");
VEMO_LIST(kAutostartDefault, "disable", "enable", "is_enabled");
VEMO_LIST(kClipboardReadText, "read_text");
VEMO_LIST(kClipboardWriteText, "write_text");
VEMO_LIST(kClipboardReadImage, "read_image");
VEMO_LIST(kClipboardWriteImage, "write_image");
VEMO_LIST(kClipboardWriteHtml, "write_html");
VEMO_LIST(kClipboardClear, "clear");
VEMO_LIST(kDialogOpen, "open");
VEMO_LIST(kDialogSave, "save");
VEMO_LIST(kDialogMessage, "message");
VEMO_LIST(kProcessRestart, "restart");
VEMO_LIST(kProcessExit, "exit");
VEMO_LIST(kUpdaterDefault, "check", "download", "download_and_install", "install");
VEMO_LIST(kWindowStateAll, "filename", "restore_state", "save_window_state");

#undef VEMO_LIST

// This is the empty side of every published permission: an allow permission denies nothing and a
// deny permission allows nothing.
constexpr std::span<const std::string_view> kNone{};

// An allow permission puts the list in the third slot and kNone in the fourth;
// VEMO_DENY_PERMISSION swaps them.
#define VEMO_ALLOW_PERMISSION(service, name, list) \
  PublishedPermission {                            \
    service, name, list, kNone                     \
  }
#define VEMO_DENY_PERMISSION(service, name, list) \
  PublishedPermission {                           \
    service, name, kNone, list                    \
  }

// This table is exposed through published_permissions. command_allowed does not read it, so
// editing it alone changes no call decision.
constexpr std::array kPublishedPermissions = {
    // The shell's own: one allow permission per command, no deny permissions, no default set.
    VEMO_ALLOW_PERMISSION(kShellService, "allow-app-ready", kAppReady),
    VEMO_ALLOW_PERMISSION(kShellService, "allow-clear-app-cache", kClearAppCache),
    VEMO_ALLOW_PERMISSION(kShellService, "allow-get-desktop-api-token", kGetDesktopApiToken),
    VEMO_ALLOW_PERMISSION(kShellService, "allow-list-apps-for-file", kListAppsForFile),
    VEMO_ALLOW_PERMISSION(kShellService, "allow-open-external-url", kOpenExternalUrl),
    VEMO_ALLOW_PERMISSION(kShellService, "allow-open-log-dir", kOpenLogDir),
    VEMO_ALLOW_PERMISSION(kShellService, "allow-open-path", kOpenPath),
    VEMO_ALLOW_PERMISSION(kShellService, "allow-open-path-with", kOpenPathWith),
    VEMO_ALLOW_PERMISSION(kShellService, "allow-quit-app", kQuitApp),
    VEMO_ALLOW_PERMISSION(kShellService, "allow-reveal-item-in-dir", kRevealItemInDir),
    VEMO_ALLOW_PERMISSION(kShellService, "allow-set-close-quits", kSetCloseQuits),
    VEMO_ALLOW_PERMISSION(kShellService, "allow-set-ui-theme", kSetUiTheme),
    VEMO_ALLOW_PERMISSION(kShellService, "allow-show-main-window-cmd", kShowMainWindowCmd),
    VEMO_ALLOW_PERMISSION(kShellService, "allow-show-popup-menu", kShowPopupMenu),
    VEMO_ALLOW_PERMISSION(kShellService, "allow-window-painted", kWindowPainted),
    // The host's built-in services: their default sets.
    VEMO_ALLOW_PERMISSION("app", "default", kAppDefault),
    VEMO_ALLOW_PERMISSION("event", "default", kEventDefault),
    VEMO_ALLOW_PERMISSION("image", "default", kImageDefault),
    VEMO_ALLOW_PERMISSION("menu", "default", kMenuDefault),
    VEMO_ALLOW_PERMISSION("path", "default", kPathDefault),
    VEMO_ALLOW_PERMISSION("resources", "default", kResourcesDefault),
    VEMO_ALLOW_PERMISSION("tray", "default", kTrayDefault),
    VEMO_ALLOW_PERMISSION("webview", "default", kWebviewDefault),
    VEMO_ALLOW_PERMISSION("window", "default", kWindowDefault),
    VEMO_ALLOW_PERMISSION("window", "allow-close", kWindowClose),
    VEMO_ALLOW_PERMISSION("window", "allow-minimize", kWindowMinimize),
    VEMO_ALLOW_PERMISSION("window", "allow-start-dragging", kWindowStartDragging),
    VEMO_ALLOW_PERMISSION("window", "allow-toggle-maximize", kWindowToggleMaximize),
    VEMO_ALLOW_PERMISSION("window", "allow-set-size", kWindowSetSize),
    VEMO_DENY_PERMISSION("window", "deny-set-size", kWindowSetSize),
    // The platform services.
    VEMO_ALLOW_PERMISSION("notification", "default", kNotificationDefault),
    VEMO_ALLOW_PERMISSION("autostart", "default", kAutostartDefault),
    VEMO_ALLOW_PERMISSION("clipboard-manager", "allow-read-text", kClipboardReadText),
    VEMO_ALLOW_PERMISSION("clipboard-manager", "allow-write-text", kClipboardWriteText),
    VEMO_ALLOW_PERMISSION("clipboard-manager", "allow-read-image", kClipboardReadImage),
    VEMO_ALLOW_PERMISSION("clipboard-manager", "allow-write-image", kClipboardWriteImage),
    VEMO_ALLOW_PERMISSION("clipboard-manager", "allow-write-html", kClipboardWriteHtml),
    VEMO_ALLOW_PERMISSION("clipboard-manager", "allow-clear", kClipboardClear),
    VEMO_ALLOW_PERMISSION("dialog", "allow-open", kDialogOpen),
    VEMO_ALLOW_PERMISSION("dialog", "allow-save", kDialogSave),
    VEMO_ALLOW_PERMISSION("dialog", "allow-message", kDialogMessage),
    VEMO_ALLOW_PERMISSION("process", "allow-restart", kProcessRestart),
    VEMO_ALLOW_PERMISSION("process", "allow-exit", kProcessExit),
    VEMO_ALLOW_PERMISSION("updater", "default", kUpdaterDefault),
    VEMO_ALLOW_PERMISSION("window-state", "default", kWindowStateAll),
};

#undef VEMO_ALLOW_PERMISSION
#undef VEMO_DENY_PERMISSION

// The index is built on the first call. C++ runs the static initializer once even when threads
// race to it, and the map is allocated and never destroyed, so it stays usable until exit. Its
// keys view string literals held in kAllowedCommands, which live for the whole program.
const std::unordered_map<std::string_view, const AllowedCommand*>& command_index() {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, const AllowedCommand*>();
    // If a name were listed twice, emplace would keep the first entry.
    for (const auto& command : kAllowedCommands) map->emplace(command.name, &command);
    return map;
  }();
  return *index;
}

// An empty pattern list matches nothing.
bool any_glob(std::span<const std::string_view> patterns, std::string_view text) {
  for (auto pattern : patterns) {
    if (glob_match(pattern, text)) return true;
  }
  return false;
}

}  // namespace

// Both spans view static tables and stay valid for the whole run.
std::span<const AllowedCommand> allowed_commands() {
  return kAllowedCommands;
}

std::span<const PublishedPermission> published_permissions() {
  return kPublishedPermissions;
}

// Returns null when the name is absent; for example, "plugin:window|set_size" gives null.
const AllowedCommand* find_allowed_command(std::string_view name) {
  const auto& index = command_index();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

bool command_allowed(std::string_view command, const Caller& caller) {
  const AllowedCommand* allowed = find_allowed_command(command);
  if (!allowed) return false;
  // A page whose URL does not parse is classed Remote, then fails url_pattern_match, so no grant
  // can allow it.
  const ExecutionContext context =
      is_local_url(caller.url) ? ExecutionContext::Local : ExecutionContext::Remote;
  for (const Grant& grant : allowed->grants) {
    if (grant.context != context) continue;
    // Local grants never look at their url_pattern; only Remote ones must match the page address.
    if (context == ExecutionContext::Remote && !url_pattern_match(grant.url_pattern, caller.url)) {
      continue;
    }
    // A grant allows through either its window patterns or its webview patterns. An empty list
    // matches nothing, so grants without webview patterns allow through the window label alone.
    if (any_glob(grant.windows, caller.window_label) ||
        any_glob(grant.webviews, caller.webview_label)) {
      return true;
    }
  }
  return false;
}

// '*' matches any run, including an empty one, and '?' matches exactly one byte. There is no
// escape character, and comparison is by byte. On a mismatch the matcher resumes after the latest
// '*' with one more text byte absorbed. Trace "m*n" against "main": m matches and '*' marks text
// offset 1. Two mismatches then absorb a and i, n matches, and pattern and text end together, so
// the result is true.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear for the patterns used here.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern bytes left after the text fail unless they are all '*': "ma*" matches "ma", but "main"
  // does not match "mai".
  return p == pattern.size();
}

// The page's address goes through the full URL parser: what the check sees is what WebKit loaded.
static std::optional<UrlParts> parse_page_parts(std::string_view url) {
  // A URL without a host, or one carrying a user name or password, yields nothing. Such a page is
  // then neither local nor able to match a Remote grant.
  auto parsed = url::parse(url);
  if (!parsed || !parsed->has_host() || !parsed->username().empty() ||
      !parsed->password().empty()) {
    return std::nullopt;
  }
  // The port is kept as decimal text, empty when the parser reports none, so a pattern compares it
  // by glob just like the path.
  UrlParts parts{
      std::string(parsed->scheme()), std::string(parsed->host()), {}, std::string(parsed->path())};
  if (auto port = parsed->port()) parts.port = std::to_string(*port);
  return parts;
}

// A page calls many times from one address: the parsed form of the last one is kept per thread.
static const std::optional<UrlParts>& page_parts(std::string_view url) {
  // The cache is per thread, so threads never share it. valid marks it as filled, so the first
  // call always parses.
  thread_local std::string last_url;
  thread_local std::optional<UrlParts> last_parts;
  thread_local bool valid = false;
  if (!valid || last_url != url) {
    last_parts = parse_page_parts(url);
    last_url.assign(url);
    valid = true;
  }
  // The returned reference points into this thread's cache and is overwritten by the next call
  // with another address, so callers read it before calling again.
  return last_parts;
}

bool is_local_url(std::string_view url) {
  const auto& parts = page_parts(url);
  return parts && parts->scheme == kAssetScheme && parts->host == "localhost" &&
         parts->port.empty();
}

// The pattern goes through split_url and the page through the full parser. Scheme and host must be
// equal, while port and path are compared as globs. If either side fails to split or parse,
// nothing matches.
bool url_pattern_match(std::string_view pattern, std::string_view url) {
  auto want = split_url(pattern);
  const auto& have = page_parts(url);
  if (!want || !have) return false;
  return want->scheme == have->scheme && want->host == have->host &&
         glob_match(want->port, have->port) && glob_match(want->path, have->path);
}

}  // namespace vemo::config
