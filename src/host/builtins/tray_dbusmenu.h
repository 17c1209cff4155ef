#pragma once
// A page-built menu offered over D-Bus as com.canonical.dbusmenu, the menu a status-area host
// shows for a StatusNotifierItem. Item ids are the nodes' resource ids; 0 is the menu itself.
// Main thread only.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "host/builtins/menu_node.h"

namespace vemo::host::builtins {

inline constexpr const char* kDbusMenuInterface = "com.canonical.dbusmenu";

class DbusMenu {
 public:
  using Clicked = std::function<void(uint64_t rid)>;
  DbusMenu(std::string product_name, Clicked clicked);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Serves the menu at `path` on `connection` until destroyed.
  [[nodiscard]] Status publish(GDBusConnection* connection, const std::string& path);
  // Stops serving the menu (before its connection goes).
  void withdraw();
  // The menu shown (nothing: an empty one); hosts are told to fetch it again.
  void set_menu(std::shared_ptr<MenuNode> menu);
  void changed();

 private:
  static void on_call(GDBusConnection*, const char* sender, const char*, const char*,
                      const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer self);
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError** error, gpointer self);
  void handle(const std::string& method, GVariant* params, GDBusMethodInvocation* invocation);
  // The node `id` (0: the menu), or nullptr.
  const MenuNode* node(int32_t id) const;
  GVariant* layout(const MenuNode* node, int32_t id, int depth, const char* const* names) const;
  GVariant* properties(const MenuNode* node, const char* const* names) const;

  std::string product_name_;
  Clicked clicked_;
  std::shared_ptr<MenuNode> menu_;
  uint32_t revision_ = 1;
  GDBusConnection* connection_ = nullptr;
  std::string path_;
  guint registration_ = 0;
};

// Whether a status menu shows `node` (ready-made editing and window items have nothing to act on
// there; Quit and separators do).
bool shown_in_status_menu(const MenuNode& node);

}  // namespace vemo::host::builtins
