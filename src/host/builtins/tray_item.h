#pragma once
// One status-area icon as a StatusNotifierItem on the session bus: the item object with its
// properties and change signals at a path of its own, its menu as com.canonical.dbusmenu at
// another, and registration with org.kde.StatusNotifierWatcher by the item's path (again whenever
// a watcher appears). Every icon of the program shares one connection (host/builtins/tray_bus.h).
//
// Registered by path, not by a bus name per icon: a host handed a name looks for the item at the
// one path /StatusNotifierItem, and hosts that turn the name into its owner's unique name would
// reach every icon of the shared connection there. Every host reads a path as "this object on
// the caller's connection". Hosts drop such an item only when that connection leaves the bus, so
// an icon removed while others remain is first marked passive (hidden), and the last icon's
// removal closes the connection.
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
#include "host/builtins/tray_bus.h"
#include "host/builtins/tray_dbusmenu.h"
#include "host/menu.h"

namespace vemo::host::builtins {

inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

struct TrayLook {
  std::string id;
  std::string title;
  std::string tooltip;
  std::optional<MenuIcon> icon;
  bool visible = true;
  bool menu_on_left_click = true;
};

class TrayItem final : TrayBus::Member {
 public:
  // `event` hears the host's clicks and scrolls ({"type": "Click", ...}); `menu_clicked` the
  // resource id of a chosen menu entry.
  TrayItem(std::shared_ptr<TrayBus> bus, TrayLook look, std::string product_name,
           std::function<void(nlohmann::json)> event, DbusMenu::Clicked menu_clicked);
  ~TrayItem() override;
  TrayItem(const TrayItem&) = delete;
  TrayItem& operator=(const TrayItem&) = delete;

  // Joins the shared connection and appears; errors on the way are kept in last_error().
  void start();

  const TrayLook& look() const { return look_; }
  // Where hosts find the item and its menu on the shared connection (never reused in a launch,
  // so a host that still lists a removed icon never shows a later one in its place).
  const std::string& item_path() const { return item_path_; }
  const std::string& menu_path() const { return menu_path_; }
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
  void bus_connected(GDBusConnection* connection) override;
  void bus_failed(const std::string& why) override;
  void watcher_appeared() override;
  // Takes the item's objects off the connection.
  void withdraw();
  void signal(const char* name, GVariant* args = nullptr);
  GVariant* property(const std::string& name) const;

  TrayLook look_;
  std::string product_name_;
  std::function<void(nlohmann::json)> event_;
  DbusMenu menu_;
  bool has_menu_ = false;
  std::shared_ptr<TrayBus> bus_;
  std::string item_path_;
  std::string menu_path_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  base::GObjectPtr<GCancellable> cancel_{g_cancellable_new()};
  base::GObjectPtr<GDBusConnection> connection_;  // while the item is offered on it
  guint registration_ = 0;
  bool joined_ = false;
  std::string last_error_;
};

// Pixels as the protocol wants them: ARGB, 32 bits a pixel, in network byte order.
std::vector<uint8_t> argb32_network(const MenuIcon& icon);

}  // namespace vemo::host::builtins
