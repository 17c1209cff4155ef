/*
 * Serves a MenuNode tree over D-Bus as the dbusmenu interface described by the embedded
 * introspection XML. publish registers the object, and each incoming call goes through on_call to
 * handle. handle resolves item ids with node (ids are the nodes' resource ids, 0 the root) and
 * builds replies with layout and properties. set_menu and changed raise the revision and emit
 * LayoutUpdated so hosts fetch the menu again. Click events are gathered, the D-Bus call is
 * answered, and only then is clicked_ invoked with each clicked item's resource id. Items that
 * shown_in_status_menu rejects are left out of lookups and layouts.
 */
#include "host/builtins/tray_dbusmenu.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <limits>

#include "base/glib_ptr.h"

namespace vemo::host::builtins {
namespace {

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
  // The XML is parsed once, on the first call, and kept for the life of the program. It declares a
  // single interface, hence interfaces[0].
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info->interfaces[0];
}

bool wanted(const char* const* names, const char* name) {
  // A null or empty name list asks for every property.
  if (!names || !names[0]) return true;
  for (const char* const* n = names; *n; ++n) {
    if (std::strcmp(*n, name) == 0) return true;
  }
  return false;
}

// dbusmenu labels read an underscore as the mnemonic mark.
std::string label_text(const std::string& text) {
  // Doubling each underscore keeps it literal instead of a mnemonic mark: "a_b" becomes "a__b".
  std::string out;
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// The array "^a&s" gives: its strings point into the GVariant, only the array is the caller's.
using NameList = std::unique_ptr<const char*, base::GFreeDeleter>;

// Wraps the RGBA pixels (8 bits per channel with alpha, so the row stride is width * 4) in a
// pixbuf and encodes it as PNG for the icon-data property. Returns nullptr when the pixbuf cannot
// be made or saved, and the caller then leaves the property out.
GVariant* png_bytes(const MenuIcon& icon) {
  base::GBytesPtr pixels(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  auto pixbuf = base::adopt(gdk_pixbuf_new_from_bytes(
      pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!pixbuf ||
      !gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) {
    return nullptr;
  }
  // The variant takes ownership of the PNG buffer and frees it with g_free when it is released.
  return g_variant_new_from_data(G_VARIANT_TYPE("ay"), buffer, size, TRUE, g_free, buffer);
}

int32_t item_id(const MenuNode& node) {
  // dbusmenu item ids are signed 32-bit. A resource id above INT32_MAX maps to -1, and layout
  // leaves such items out.
  return node.rid > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
             ? -1
             : static_cast<int32_t>(node.rid);
}

const MenuNode* find(const MenuNode& menu, int32_t id, int depth) {
  // Depth-first search that stops beyond kMaxMenuDepth levels and descends only through shown
  // items, so the children of a hidden item cannot be found either.
  if (depth > kMaxMenuDepth) return nullptr;
  for (const auto& item : menu.items) {
    if (!shown_in_status_menu(*item)) continue;
    if (item_id(*item) == id) return item.get();
    if (const MenuNode* found = find(*item, id, depth + 1)) return found;
  }
  return nullptr;
}

}  // namespace

bool shown_in_status_menu(const MenuNode& node) {
  // A non-predefined node is shown unless its kind is MenuKind::Menu. A predefined node is shown
  // only when it has no predefined kind or that kind is Quit.
  if (node.kind != MenuKind::Predefined) return node.kind != MenuKind::Menu;
  return !node.predefined || *node.predefined == PredefinedKind::Quit;
}

DbusMenu::DbusMenu(std::string product_name, Clicked clicked)
    : product_name_(std::move(product_name)), clicked_(std::move(clicked)) {}

DbusMenu::~DbusMenu() {
  withdraw();
}

void DbusMenu::withdraw() {
  // Zeroing registration_ makes any later call, such as the destructor's after an explicit
  // withdraw, do nothing.
  if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
  registration_ = 0;
}

Status DbusMenu::publish(GDBusConnection* connection, const std::string& path) {
  // Static because the vtable must outlive the registration. set_property is null, so every
  // property is read-only. `this` is registered as the user data that on_call receives as `self`.
  static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
  base::GErrorSlot error;
  registration_ = g_dbus_connection_register_object(connection, path.c_str(), interface_info(),
                                                    &vtable, this, nullptr, error.out());
  if (!registration_) return fail("cannot offer the status menu on D-Bus: " + error.message());
  // connection_ and path_ are set only on success, so changed emits nothing until a publish has
  // worked.
  connection_ = connection;
  path_ = path;
  return {};
}

void DbusMenu::set_menu(std::shared_ptr<MenuNode> menu) {
  menu_ = std::move(menu);
  changed();
}

void DbusMenu::changed() {
  // The revision rises even while nothing is published, so the first GetLayout afterwards reports
  // a current number. Parent 0 in the signal tells hosts the whole tree from the root changed.
  ++revision_;
  if (!registration_) return;
  g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), kDbusMenuInterface,
                                "LayoutUpdated", g_variant_new("(ui)", revision_, 0), nullptr);
}

const MenuNode* DbusMenu::node(int32_t id) const {
  if (!menu_) return nullptr;
  if (id == 0) return menu_.get();
  return find(*menu_, id, 1);
}

GVariant* DbusMenu::properties(const MenuNode* node, const char* const* names) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  auto add = [&](const char* name, GVariant* value) {
    if (wanted(names, name)) {
      g_variant_builder_add(&props, "{sv}", name, value);
    } else {
      // The value is still floating; sinking and then unreffing it frees it instead of leaking it.
      g_variant_unref(g_variant_ref_sink(value));
    }
  };
  // A null node (no menu set) still reports a submenu, so hosts see the root as an empty menu.
  if (!node || node->holds_items()) add("children-display", g_variant_new_string("submenu"));
  if (node && node->is_separator()) {
    add("type", g_variant_new_string("separator"));
  } else if (node && node->kind != MenuKind::Menu) {
    add("label", g_variant_new_string(label_text(node_text(*node, product_name_)).c_str()));
    add("enabled", g_variant_new_boolean(node->enabled));
    add("visible", g_variant_new_boolean(TRUE));
    if (node->kind == MenuKind::CheckMenuItem) {
      add("toggle-type", g_variant_new_string("checkmark"));
      add("toggle-state", g_variant_new_int32(node->checked ? 1 : 0));
    }
    if (node->icon) {
      if (GVariant* png = png_bytes(*node->icon)) add("icon-data", png);
    }
  }
  return g_variant_builder_end(&props);
}

GVariant* DbusMenu::layout(const MenuNode* node, int32_t id, int depth,
                           const char* const* names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Depth -1 means unlimited, and each child gets -1 too. Depth 0 returns the node with no
  // children. For example, depth 1 lists the direct children, each with an empty child list.
  if (node && node->holds_items() && depth != 0) {
    for (const auto& item : node->items) {
      if (!shown_in_status_menu(*item) || item_id(*item) < 0) continue;
      g_variant_builder_add(&children, "v",
                            layout(item.get(), item_id(*item), depth < 0 ? -1 : depth - 1, names));
    }
  }
  // @a{sv} takes the floating properties variant, and &children ends the builder into the av
  // field.
  return g_variant_new("(i@a{sv}av)", id, properties(node, names), &children);
}

void DbusMenu::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                       GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<DbusMenu*>(self)->handle(method, params, invocation);
}

GVariant* DbusMenu::on_property(GDBusConnection*, const char*, const char*, const char*,
                                const char* name, GError** error, gpointer) {
  const std::string property = name;
  if (property == "Version") return g_variant_new_uint32(3);
  if (property == "TextDirection") return g_variant_new_string("ltr");
  if (property == "Status") return g_variant_new_string("normal");
  if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

void DbusMenu::handle(const std::string& method, GVariant* params,
                      GDBusMethodInvocation* invocation) {
  auto unknown = [&](int32_t id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item %d", id);
  };
  if (method == "GetLayout") {
    int32_t parent = 0, depth = -1;
    const char** names = nullptr;
    g_variant_get(params, "(ii^a&s)", &parent, &depth, &names);
    const NameList held(names);
    const MenuNode* start = node(parent);
    // An unknown nonzero parent is an error. Parent 0 with no menu set still succeeds, with an
    // empty root built from layout(nullptr, ...).
    if (parent != 0 && !start) return unknown(parent);
    GVariant* tree = layout(start, parent, depth, names);
    return g_dbus_method_invocation_return_value(invocation,
                                                 g_variant_new("(u@(ia{sv}av))", revision_, tree));
  }
  if (method == "GetGroupProperties") {
    base::GVariantPtr ids(g_variant_get_child_value(params, 0));
    const char** names = nullptr;
    g_variant_get_child(params, 1, "^a&s", &names);
    const NameList held(names);
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    gsize count = 0;
    const auto* list =
        static_cast<const int32_t*>(g_variant_get_fixed_array(ids.get(), &count, sizeof(int32_t)));
    for (gsize i = 0; i < count; ++i) {
      const MenuNode* item = node(list[i]);
      // In a group request, unknown ids are dropped from the reply rather than failing the call.
      if (list[i] != 0 && !item) continue;
      g_variant_builder_add(&result, "(i@a{sv})", list[i], properties(item, names));
    }
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
  }
  if (method == "GetProperty") {
    int32_t id = 0;
    const char* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    const MenuNode* item = node(id);
    if (id != 0 && !item) return unknown(id);
    const char* names[] = {name, nullptr};
    // properties is asked for this one name only. Sinking takes ownership of its floating result
    // so that props frees it.
    base::GVariantPtr props(g_variant_ref_sink(properties(item, names)));
    GVariant* value = g_variant_lookup_value(props.get(), name, nullptr);
    // A name properties does not produce for this node (for example "label" on a separator) is an
    // InvalidArgs error.
    if (!value) {
      return g_dbus_method_invocation_return_error(
          invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", name);
    }
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }
  if (method == "Event" || method == "EventGroup") {
    std::vector<std::pair<int32_t, std::string>> events;
    if (method == "Event") {
      int32_t id = 0;
      const char* kind = nullptr;
      // The data and timestamp are not needed; passing null pointers makes g_variant_get skip
      // them.
      g_variant_get(params, "(i&svu)", &id, &kind, nullptr, nullptr);
      events.emplace_back(id, kind);
    } else {
      GVariantIter* iter = nullptr;
      g_variant_get(params, "(a(isvu))", &iter);
      int32_t id = 0;
      const char* kind = nullptr;
      GVariant* data = nullptr;
      // g_variant_iter_loop frees the previous step's values itself. kind points into params,
      // which outlives this call, and is copied into events as a std::string.
      while (g_variant_iter_loop(iter, "(i&svu)", &id, &kind, &data, nullptr)) {
        events.emplace_back(id, kind);
      }
      g_variant_iter_free(iter);
    }
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::vector<uint64_t> clicked;
    for (const auto& [id, kind] : events) {
      const MenuNode* item = node(id);
      // Id 0 (the root) and ids that are not found are reported as errors.
      if (!item || id == 0) {
        g_variant_builder_add(&errors, "i", id);
      } else if (kind == "clicked" && item->enabled && !item->holds_items() &&
                 !item->is_separator()) {
        clicked.push_back(item->rid);
      }
    }
    if (method == "Event") {
      // Event has no error list in its reply, so the builder is discarded. A single unknown id
      // fails the call. Every other case, including id 0 while a menu is set, returns an empty
      // reply.
      if (events.size() == 1 && !node(events[0].first)) {
        g_variant_builder_clear(&errors);
        unknown(events[0].first);
      } else {
        g_variant_builder_clear(&errors);
        g_dbus_method_invocation_return_value(invocation, nullptr);
      }
    } else {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    }
    // Answered first: a click may change or drop this menu.
    for (uint64_t rid : clicked) clicked_(rid);
    return;
  }
  if (method == "AboutToShow") {
    // Always false: the layout is never rebuilt on demand, so hosts are told no update is needed.
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  }
  if (method == "AboutToShowGroup") {
    // Two empty lists: no menus need updating and no ids were in error.
    return g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  }
  // Any other method name gets an UnknownMethod error.
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                        "no method %s", method.c_str());
}

}  // namespace vemo::host::builtins
