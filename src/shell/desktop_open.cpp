#include "shell/desktop_open.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "base/detached_spawn.h"
#include "base/glib_ptr.h"
#include "shell/app_list.h"
#include "shell/local_path.h"

namespace vemo::shell::desktop_open {
namespace {

constexpr std::string_view kOpener = "xdg-open";
constexpr std::string_view kDesktopExtension = ".desktop";
constexpr int kShowItemsTimeoutMs = 10'000;

// The shape an application argument must have before it is looked for in the list: an absolute
// path of an existing regular file whose name ends in ".desktop", in any letter case.
bool looks_like_desktop_file(const std::string& app) {
  if (app.empty() || app.front() != '/' || app.find('\0') != std::string::npos) return false;
  const size_t slash = app.rfind('/');
  const std::string name = app.substr(slash + 1);
  if (name.size() <= kDesktopExtension.size() ||
      ::strcasecmp(name.c_str() + name.size() - kDesktopExtension.size(),
                   kDesktopExtension.data()) != 0) {
    return false;
  }
  struct stat info;
  return ::stat(app.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder holding an already resolved absolute path ("/" holds itself).
std::string containing_folder(const std::string& resolved) {
  const size_t slash = resolved.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : resolved.substr(0, slash);
}

}  // namespace

Status open_path_macos(const std::string& path) {
  auto resolved = VEMO_TRY(local_path::resolve_existing(path));
  return base::spawn_detached({std::string(kOpener), resolved});
}

void open_url_macos(const url::Url& url) {
  const std::string_view scheme = url.scheme();
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return;
  (void)base::spawn_detached({std::string(kOpener), url.href()});
}

Status reveal_path(const std::string& path) {
  auto resolved = VEMO_TRY(local_path::resolve_existing(path));
  const std::string folder = containing_folder(resolved);
  base::GErrorSlot error;
  base::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  base::GCharPtr uri(g_filename_to_uri(resolved.c_str(), nullptr, nullptr));
  if (!bus || !uri) return base::spawn_detached({std::string(kOpener), folder});
  const char* uris[] = {uri.get(), nullptr};
  g_dbus_connection_call(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
        base::GErrorSlot call_error;
        base::GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, call_error.out()));
        // Nobody showed the item: the folder that holds it is the next best thing.
        if (!reply) (void)base::spawn_detached({std::string(kOpener), *folder});
      },
      new std::string(folder));
  return {};
}

Status open_path_with_app_macos(const std::string& path, const std::string& app) {
  auto resolved = VEMO_TRY(local_path::resolve_existing_absolute(path));
  if (!looks_like_desktop_file(app)) return fail(fmt::format("Not an application bundle: {}", app));

  // Only what the desktop itself offers for this file may be launched: a .desktop file elsewhere,
  // hidden, or not meant for this type could run any command line at all.
  std::vector<app_list::ListedApp> listed = app_list::apps_for_path(resolved);
  auto chosen = std::ranges::find(listed, app, &app_list::ListedApp::path);
  if (chosen == listed.end()) {
    return fail(fmt::format("Not an application listed for this file: {}", app));
  }
  base::GObjectPtr<GFile> file(g_file_new_for_path(resolved.c_str()));
  GList files{file.get(), nullptr, nullptr};
  base::GErrorSlot error;
  if (!g_app_info_launch(chosen->info.get(), &files, nullptr, error.out())) {
    return fail(error.message());
  }
  return {};
}

}  // namespace vemo::shell::desktop_open
