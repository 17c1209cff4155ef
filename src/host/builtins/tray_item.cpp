/*
 * Publishes one status icon over GDBus using an introspection description of the item interface, a
 * property getter and a method handler that GDBus calls with the TrayItem as user data, and
 * setters that update the look and emit the matching change signal. The shared bus drives the
 * lifecycle: start joins it, bus_connected registers the object and publishes the menu, and
 * watcher_appeared asks the watcher to list the item's path. bus_failed or the destructor
 * withdraws it. An alive flag and a cancellable make asynchronous replies that arrive after
 * destruction find no item.
 */
#include "host/builtins/tray_item.h"

#include <fmt/format.h>

#include <atomic>

namespace vemo::host::builtins {
namespace {

// GDBus checks incoming method calls and property reads against these names and signatures, which
// is what lets on_call read its arguments with fixed formats such as (ii).
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewMenu"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
  // Parsed on the first call and kept for the program's life; the document holds a single
  // interface, so index 0 is the StatusNotifierItem interface.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info->interfaces[0];
}

// Starts at 1 and only goes up, so each TrayItem of a run gets paths that no earlier item had.
std::atomic<unsigned> next_item{1};

// Builds the protocol's list of (width, height, pixels) entries: one entry for an icon, or an
// empty array for none, as the overlay and attention pixmaps always are.
GVariant* pixmaps(const std::optional<MenuIcon>& icon) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (icon) {
    std::vector<uint8_t> argb = argb32_network(*icon);
    // Element size 1 because each element is one byte; the array's length is the pixel buffer's
    // length, four bytes per pixel.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    // The @ay format takes the prebuilt byte array as a ready value instead of packing the bytes
    // one at a time.
    g_variant_builder_add(&list, "(ii@ay)", static_cast<int32_t>(icon->width),
                          static_cast<int32_t>(icon->height), bytes);
  }
  return g_variant_builder_end(&list);
}

}  // namespace

// Reorders each pixel from R,G,B,A to A,R,G,B; for example, bytes 10,20,30,40 become 40,10,20,30.
// The output has the input's size, and a trailing group shorter than four bytes is not copied and
// stays zero.
std::vector<uint8_t> argb32_network(const MenuIcon& icon) {
  std::vector<uint8_t> out(icon.rgba.size());
  for (size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    out[i] = icon.rgba[i + 3];
    out[i + 1] = icon.rgba[i];
    out[i + 2] = icon.rgba[i + 1];
    out[i + 3] = icon.rgba[i + 2];
  }
  return out;
}

TrayItem::TrayItem(std::shared_ptr<TrayBus> bus, TrayLook look, std::string product_name,
                   std::function<void(nlohmann::json)> event, DbusMenu::Clicked menu_clicked)
    : look_(std::move(look)),
      product_name_(std::move(product_name)),
      event_(std::move(event)),
      menu_(product_name_, std::move(menu_clicked)),
      bus_(std::move(bus)) {
  // The atomic post-increment hands out distinct numbers, so item 3 gets /StatusNotifierItem/3 and
  // /MenuBar/3. Nothing goes on the bus until start.
  const unsigned number = next_item++;
  item_path_ = fmt::format("/StatusNotifierItem/{}", number);
  menu_path_ = fmt::format("/MenuBar/{}", number);
}

TrayItem::~TrayItem() {
  *alive_ = false;
  // alive_ is cleared just above so that a pending reply callback finds no item; cancelling then
  // ends any outstanding watcher call instead of leaving it to its timeout.
  g_cancellable_cancel(cancel_.get());
  // Hosts drop the item only once the shared connection goes; until then they hide it.
  if (registration_) signal("NewStatus", g_variant_new("(s)", "Passive"));
  // Runs after the Passive signal, because signal needs the registration that withdraw removes.
  withdraw();
  // Only an item that start joined calls leave, so an item destroyed before start never touches
  // the bus.
  if (joined_) bus_->leave(*this);
}

namespace {
// What an asynchronous call carries back: the item, if it still exists by then.
struct Pending {
  // Observes the item's flag without keeping the item: the flag turns false at the start of the
  // destructor and expires once the item is gone, and in either case get returns null.
  std::weak_ptr<bool> alive;
  TrayItem* item;
  TrayItem* get() const {
    auto flag = alive.lock();
    return flag && *flag ? item : nullptr;
  }
};
}  // namespace

// Sets joined_ so the destructor knows to call leave; the object itself is registered later, when
// the bus reports a connection through bus_connected.
void TrayItem::start() {
  joined_ = true;
  bus_->join(*this);
}

void TrayItem::withdraw() {
  // The zero check makes repeat calls skip unregistering; the connection reference is dropped last
  // so it stays valid while objects come off it.
  if (registration_) g_dbus_connection_unregister_object(connection_.get(), registration_);
  registration_ = 0;
  menu_.withdraw();
  connection_.reset();
}

void TrayItem::bus_connected(GDBusConnection* connection) {
  withdraw();  // from a connection the bus has lost since
  last_error_.clear();
  // Takes its own reference so connection_ stays usable for signals and watcher calls after the
  // caller lets go of its own.
  connection_.reset(G_DBUS_CONNECTION(g_object_ref(connection)));
  // Static, so the table outlives the registration. Calls go to on_call and reads to on_property;
  // no property is writable, so the setter slot is null.
  static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
  base::GErrorSlot error;
  // Passes this as user data, which is how the static handlers reach the item; withdraw, also run
  // by the destructor, removes the registration before the item is gone.
  registration_ = g_dbus_connection_register_object(
      connection, item_path_.c_str(), interface_info(), &vtable, this, nullptr, error.out());
  if (!registration_) {
    last_error_ = "cannot offer the status icon on D-Bus: " + error.message();
    return;
  }
  // The menu is published only once the item has registered; a menu failure is recorded in
  // last_error_ but leaves the item on the bus.
  if (auto published = menu_.publish(connection, menu_path_); !published) {
    last_error_ = published.error();
  }
}

void TrayItem::bus_failed(const std::string& why) {
  // Drops any registration from an earlier connection; the new message replaces whatever error was
  // there.
  withdraw();
  last_error_ = "no D-Bus session bus for the status icon: " + why;
}

void TrayItem::watcher_appeared() {
  // Without a registration there is no object at item_path_ for the watcher to list; bus_connected
  // has already recorded why.
  if (!registration_) return;
  // Hands the watcher only the object path, which it resolves against this connection; the call
  // gives up after 10000 ms.
  g_dbus_connection_call(
      connection_.get(), kWatcherName, "/StatusNotifierWatcher", kWatcherName,
      "RegisterStatusNotifierItem", g_variant_new("(s)", item_path_.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 10000, cancel_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Taking ownership here frees the Pending on every outcome, including a cancelled call.
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        base::GErrorSlot error;
        base::GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        // Only a failed call is recorded, and only while the item still exists; a reply after
        // destruction finds no item and writes nothing.
        if (TrayItem* self = pending->get(); self && !reply) {
          self->last_error_ = "the status-area watcher refused the icon: " + error.message();
        }
      },
      new Pending{alive_, this});
}

void TrayItem::signal(const char* name, GVariant* args) {
  // Args arrive floating from g_variant_new; sinking and then unreffing frees them when there is
  // nothing to emit on. When emitting, GDBus consumes the floating reference.
  if (!registration_) {
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return;
  }
  g_dbus_connection_emit_signal(connection_.get(), nullptr, item_path_.c_str(), kItemInterface,
                                name, args, nullptr);
}

// Each setter stores the new value before signalling, so a host that reads the property on the
// change signal gets the new value.
void TrayItem::set_icon(std::optional<MenuIcon> icon) {
  look_.icon = std::move(icon);
  signal("NewIcon");
}

void TrayItem::set_title(std::string title) {
  look_.title = std::move(title);
  signal("NewTitle");
}

void TrayItem::set_tooltip(std::string tooltip) {
  look_.tooltip = std::move(tooltip);
  signal("NewToolTip");
}

void TrayItem::set_visible(bool visible) {
  look_.visible = visible;
  // NewStatus carries the status string itself, the same one property returns for Status.
  signal("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
}

void TrayItem::set_menu_on_left_click(bool on_left) {
  look_.menu_on_left_click = on_left;
  // The protocol has no signal for this property; hosts read it on each click.
}

void TrayItem::set_menu(std::shared_ptr<MenuNode> menu) {
  // has_menu_ drives the Menu and ItemIsMenu properties; a null menu makes Menu report the root
  // path /.
  has_menu_ = menu != nullptr;
  menu_.set_menu(std::move(menu));
  signal("NewMenu");
}

// Returns a new floating value for GDBus to consume, or null for an unknown name, which
// on_property turns into an UnknownProperty error.
GVariant* TrayItem::property(const std::string& name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(look_.id.c_str());
  if (name == "Title") {
    // An empty title falls back to the product name; for example, an empty title with product name
    // "Notes" reads as "Notes".
    return g_variant_new_string((look_.title.empty() ? product_name_ : look_.title).c_str());
  }
  if (name == "Status") return g_variant_new_string(look_.visible ? "Active" : "Passive");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return pixmaps(look_.icon);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmaps(std::nullopt);
  if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
      name == "AttentionIconName" || name == "AttentionMovieName") {
    // Icons travel only as pixels, so every themed-name property is an empty string.
    return g_variant_new_string("");
  }
  if (name == "ToolTip") {
    // The tooltip struct is (icon name, icon pixmaps, title, description), and only the title slot
    // carries text here.
    return g_variant_new("(s@a(iiay)ss)", "", pixmaps(std::nullopt), look_.tooltip.c_str(), "");
  }
  // True only when a left click should open the menu and there is a menu to open.
  if (name == "ItemIsMenu") return g_variant_new_boolean(look_.menu_on_left_click && has_menu_);
  if (name == "Menu") return g_variant_new_object_path(has_menu_ ? menu_path_.c_str() : "/");
  return nullptr;
}

GVariant* TrayItem::on_property(GDBusConnection*, const char*, const char*, const char*,
                                const char* name, GError** error, gpointer self) {
  // self is the TrayItem that bus_connected passed at registration.
  GVariant* value = static_cast<TrayItem*>(self)->property(name);
  if (!value)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return value;
}

// Any client of the session bus may call these, as with every status icon: they run with the
// user's own rights and only tell the page what a click would.
void TrayItem::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                       GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<TrayItem*>(data);
  const std::string name = method;
  nlohmann::json event;
  if (name == "Activate" || name == "SecondaryActivate" || name == "ContextMenu") {
    int32_t x = 0, y = 0;
    // The introspection data has already checked the (ii) signature, so both integers are present.
    g_variant_get(params, "(ii)", &x, &y);
    // Activate maps to Left, SecondaryActivate to Middle and ContextMenu to Right.
    const char* button = name == "Activate"            ? "Left"
                         : name == "SecondaryActivate" ? "Middle"
                                                       : "Right";
    event = {{"type", "Click"}, {"button", button}, {"position", {{"x", x}, {"y", y}}}};
  } else if (name == "Scroll") {
    int32_t delta = 0;
    const char* orientation = nullptr;
    // &s borrows the string from params without copying it; the json built on the next line copies
    // it while params is still alive.
    g_variant_get(params, "(i&s)", &delta, &orientation);
    event = {{"type", "Scroll"}, {"delta", delta}, {"orientation", orientation}};
  } else {
    return g_dbus_method_invocation_return_error(
        invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
  }
  // The caller gets its empty reply before event_ runs.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The id is added after either branch, so every event carries the icon's page id.
  event["id"] = self->look_.id;
  self->event_(std::move(event));
}

}  // namespace vemo::host::builtins
