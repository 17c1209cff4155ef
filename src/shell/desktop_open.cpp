#include "shell/desktop_open.h"

#include <fmt/format.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/detached_spawn.h"
#include "base/glib_ptr.h"

namespace vemo::shell::desktop_open {
namespace {

constexpr std::string_view kOpener = "xdg-open";
constexpr int kShowItemsTimeoutMs = 10'000;

// Looks the path up, following symbolic links, and changes nothing.
bool exists(const std::string& path, struct stat* info = nullptr) {
  struct stat local;
  return ::stat(path.c_str(), info ? info : &local) == 0;
}

bool has_desktop_extension(const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  return g_ascii_strcasecmp(extension.c_str(), ".desktop") == 0;
}

std::string containing_folder(const std::string& path) {
  const auto absolute = std::filesystem::absolute(path).lexically_normal();
  auto parent =
      absolute.has_filename() ? absolute.parent_path() : absolute.parent_path().parent_path();
  return parent.empty() ? std::string("/") : parent.string();
}

}  // namespace

std::string path_does_not_exist(const std::string& path) {
  return fmt::format("Path does not exist: {}", path);
}

Status open_path_macos(const std::string& path) {
  if (!exists(path)) return fail(path_does_not_exist(path));
  return base::spawn_detached({std::string(kOpener), path});
}

void open_url_macos(const url::Url& url) {
  const std::string_view scheme = url.scheme();
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return;
  (void)base::spawn_detached({std::string(kOpener), url.href()});
}

Status reveal_path(const std::string& path) {
  if (!exists(path)) return fail(path_does_not_exist(path));
  const std::string folder = containing_folder(path);
  base::GErrorSlot error;
  base::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
  base::GCharPtr uri(g_filename_to_uri(absolute.c_str(), nullptr, nullptr));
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
  if (path.empty() || path.front() != '/') return fail("An absolute path is required");
  if (!exists(path)) return fail(path_does_not_exist(path));
  const std::string not_an_app = fmt::format("Not an application bundle: {}", app);
  struct stat info;
  if (app.empty() || app.front() != '/' || !exists(app, &info) || !S_ISREG(info.st_mode) ||
      !has_desktop_extension(app)) {
    return fail(not_an_app);
  }
  base::GObjectPtr<GDesktopAppInfo> info_app(g_desktop_app_info_new_from_filename(app.c_str()));
  if (!info_app) return fail(not_an_app);
  base::GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GList files{file.get(), nullptr, nullptr};
  base::GErrorSlot error;
  if (!g_app_info_launch(G_APP_INFO(info_app.get()), &files, nullptr, error.out())) {
    return fail(error.message());
  }
  return {};
}

}  // namespace vemo::shell::desktop_open
