#pragma once
// One status-area icon as a StatusNotifierItem on the session bus: a bus name of its own, the
// item object with its properties and change signals, its menu as com.canonical.dbusmenu, and
// registration with org.kde.StatusNotifierWatcher (again whenever a watcher appears). Dropping
// the item releases the name, which is how hosts learn that it is gone; a process that ends
// releases it as well.
//
// Spoken over GDBus directly: the protocol is a handful of properties and signals, and the
// desktop libraries that wrap it want a GTK menu to convert, a deprecated path on Debian, and icon
// files written to disk where the protocol takes pixels. Main thread only.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/glib_ptr.h"
#include "host/builtins/tray_dbusmenu.h"
#include "host/menu.h"

namespace vemo::host::builtins {

inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kItemMenuPath = "/MenuBar";

struct TrayLook {
  std::string id;
  std::string title;
  std::string tooltip;
  std::optional<MenuIcon> icon;
  bool visible = true;
  bool menu_on_left_click = true;
};

class TrayItem {
 public:
  // `event` hears the host's clicks and scrolls ({"type": "Click", ...}); `menu_clicked` the
  // resource id of a chosen menu entry.
  TrayItem(TrayLook look, std::string product_name, std::function<void(nlohmann::json)> event,
           DbusMenu::Clicked menu_clicked);
  ~TrayItem();
  TrayItem(const TrayItem&) = delete;
  TrayItem& operator=(const TrayItem&) = delete;

  // Connects to the session bus and appears; errors on the way are kept in last_error().
  void start();

  const TrayLook& look() const { return look_; }
  // The item's bus name once it has one ("" before).
  const std::string& bus_name() const { return bus_name_; }
  const std::string& last_error() const { return last_error_; }

  void set_icon(std::optional<MenuIcon> icon);
  void set_title(std::string title);
  void set_tooltip(std::string tooltip);
  void set_visible(bool visible);
  void set_menu_on_left_click(bool on_left);
  void set_menu(std::shared_ptr<MenuNode> menu);
  // The menu's entries changed.
  void menu_changed() { menu_.changed(); }
  bool has_menu() const { return has_menu_; }

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError** error, gpointer self);
  void connected(base::GObjectPtr<GDBusConnection> held);
  void register_with_watcher();
  void signal(const char* name, GVariant* args = nullptr);
  GVariant* property(const std::string& name) const;

  TrayLook look_;
  std::string product_name_;
  std::function<void(nlohmann::json)> event_;
  DbusMenu menu_;
  bool has_menu_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  base::GObjectPtr<GCancellable> cancel_{g_cancellable_new()};
  base::GObjectPtr<GDBusConnection> connection_;
  guint registration_ = 0;
  guint owner_id_ = 0;
  guint watcher_id_ = 0;
  std::string bus_name_;
  std::string last_error_;
};

// Pixels as the protocol wants them: ARGB, 32 bits a pixel, in network byte order.
std::vector<uint8_t> argb32_network(const MenuIcon& icon);

}  // namespace vemo::host::builtins
