/*
 * Builds the application's menu bar and its context menus from Menu entries, and carries out the
 * predefined items. MenuBar::install removes the previous bar's actions, then MenuBarBuilder turns
 * the entries into a GMenu model whose items each get an "app." action carrying an ItemTarget.
 * Custom accelerators are reserved first, so a standard key never overrides one. show_popup builds
 * GtkMenu widgets instead, opens them with a synthetic button press and reports the close once
 * through a PopupSession stored on the widget; one popup is tracked at a time on the application
 * object. Both paths end in activate_target, which either runs perform_predefined or reports the
 * item's id to the app.
 */
#include "host/gtk/gtk_menu.h"

#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <set>

#include "base/glib_ptr.h"
#include "host/gtk/gtk_app.h"
#include "host/gtk/gtk_window.h"
#include "host/gtk/gtk_workarounds.h"
#include "host/gtk/input_seat.h"
#include "host/menu_mnemonics.h"

namespace vemo::host::gtk {
namespace {

// GTK accelerator strings, where <Primary> is Control on Linux desktops.
std::optional<std::string> standard_accelerator(PredefinedKind kind) {
  switch (kind) {
    case PredefinedKind::Hide:
      return "<Primary>h";
    case PredefinedKind::Quit:
      return "<Primary>q";
    case PredefinedKind::Undo:
      return "<Primary>z";
    case PredefinedKind::Redo:
      return "<Primary><Shift>z";
    case PredefinedKind::Cut:
      return "<Primary>x";
    case PredefinedKind::Copy:
      return "<Primary>c";
    case PredefinedKind::Paste:
      return "<Primary>v";
    case PredefinedKind::SelectAll:
      return "<Primary>a";
    case PredefinedKind::Fullscreen:
      return "F11";
    case PredefinedKind::Minimize:
      return "<Primary>m";
    case PredefinedKind::CloseWindow:
      return "<Primary>w";
    // About, Services, HideOthers and Maximize get no keys.
    default:
      return std::nullopt;
  }
}

// Gives only a readable part of the action name; the number appended in append() keeps names
// unique.
const char* action_suffix(PredefinedKind kind) {
  switch (kind) {
    case PredefinedKind::About:
      return "about";
    case PredefinedKind::Services:
      return "services";
    case PredefinedKind::Hide:
      return "hide";
    case PredefinedKind::HideOthers:
      return "hide-others";
    case PredefinedKind::Quit:
      return "quit";
    case PredefinedKind::Undo:
      return "undo";
    case PredefinedKind::Redo:
      return "redo";
    case PredefinedKind::Cut:
      return "cut";
    case PredefinedKind::Copy:
      return "copy";
    case PredefinedKind::Paste:
      return "paste";
    case PredefinedKind::SelectAll:
      return "select-all";
    case PredefinedKind::Fullscreen:
      return "fullscreen";
    case PredefinedKind::Minimize:
      return "minimize";
    case PredefinedKind::Maximize:
      return "maximize";
    case PredefinedKind::CloseWindow:
      return "close-window";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown";
}

// nullptr tells perform_predefined that the kind is not an editing command for the webview.
const char* editing_command(PredefinedKind kind) {
  switch (kind) {
    case PredefinedKind::Undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case PredefinedKind::Redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case PredefinedKind::Cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case PredefinedKind::Copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case PredefinedKind::Paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case PredefinedKind::SelectAll:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default:
      return nullptr;
  }
}

// The macOS items that have nothing to do here: the Services menu, and hiding the other
// applications, which belongs to the desktop. They are left out rather than shown doing nothing.
bool has_counterpart(PredefinedKind kind) {
  return kind != PredefinedKind::Services && kind != PredefinedKind::HideOthers;
}

// Menu-bar labels are read for mnemonics; a title is shown as written.
std::string escape_mnemonics(std::string_view title) {
  std::string out;
  for (char c : title) {
    // Doubling each underscore shows it literally: "Save_As" becomes "Save__As", shown as
    // "Save_As" with no mnemonic.
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

}  // namespace

// The menus' key to the application's hooks (see GtkApp::BackendKey).
GtkApp::BackendKey menu_backend_key() {
  return {};
}

namespace {

// Matches a native window against the app's windows; windows that are not webview windows are
// skipped, and null in gives null out.
GtkWebviewWindow* find_window(GtkApp& app, GtkWindow* native) {
  if (!native) return nullptr;
  for (const auto& w : app.windows()) {
    auto* webview_window = dynamic_cast<GtkWebviewWindow*>(w.get());
    if (webview_window && webview_window->gtk_window() == native) return webview_window;
  }
  return nullptr;
}

GtkWebviewWindow* focused_window(GtkApp& app) {
  // Null when no window of the application is active, in which case window and editing commands do
  // nothing.
  return find_window(app, gtk_application_get_active_window(app.application()));
}

// What an action or a widget signal needs to reach the program; freed with the signal.
struct ItemTarget {
  // A raw pointer: the app must outlive every signal that holds this target.
  GtkApp* app;
  // Reported for custom items; predefined items leave it empty.
  std::string id;
  // Set only for predefined items, and it decides the path taken in activate_target.
  std::optional<PredefinedKind> predefined;
  std::weak_ptr<GtkWebviewWindow> window;  // context menus: the window they belong to
};

void free_target(gpointer data, GClosure*) {
  delete static_cast<ItemTarget*>(data);
}

// A context menu whose window has closed falls back to the focused window; a menu-bar item has no
// window and always uses the focused one.
void activate_target(const ItemTarget& target) {
  if (target.predefined) {
    auto window = target.window.lock();
    perform_predefined(*target.app, *target.predefined,
                       window ? window.get() : focused_window(*target.app));
    return;
  }
  target.app->menu_item_chosen(menu_backend_key(), target.id);
}

// Only plain and check items carry keys; submenus are walked by the callers.
std::optional<std::string> custom_accelerator(const MenuEntry& entry) {
  if (const auto* item = std::get_if<MenuItem>(&entry.value)) return item->accelerator;
  if (const auto* check = std::get_if<CheckMenuItem>(&entry.value)) return check->accelerator;
  return std::nullopt;
}

base::GObjectPtr<GdkPixbuf> icon_pixbuf(const MenuIcon& icon) {
  // Four bytes per pixel: a 16x16 icon needs 16*64 = 1024 bytes. A zero side or any other size
  // yields a null pointer, and the item is shown without an icon.
  const size_t stride = static_cast<size_t>(icon.width) * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != stride * icon.height) return {};
  // g_bytes_new copies the pixels, so the pixbuf does not depend on `icon.rgba`.
  base::GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  return base::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(stride)));
}

// GtkImageMenuItem is deprecated: a plain item holding a picture and a label looks the same.
GtkWidget* icon_menu_item(const std::string& title, const MenuIcon& icon) {
  GtkWidget* item = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (auto pixbuf = icon_pixbuf(icon)) {
    constexpr int kSize = 16;
    GdkPixbuf* shown = pixbuf.get();
    base::GObjectPtr<GdkPixbuf> scaled;
    // Any other size is scaled to 16x16, e.g. a 32x32 icon is halved; the image widget keeps its
    // own reference, so both pointers may go at the end of the block.
    if (gdk_pixbuf_get_width(shown) != kSize || gdk_pixbuf_get_height(shown) != kSize) {
      scaled = base::GObjectPtr<GdkPixbuf>(
          gdk_pixbuf_scale_simple(shown, kSize, kSize, GDK_INTERP_BILINEAR));
      shown = scaled.get();
    }
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(shown), FALSE, FALSE, 0);
  }
  // An accel label, so that show_accelerator can find it and show keys in it.
  GtkWidget* label = gtk_accel_label_new(title.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  return item;
}

// A context menu shows an item's keys beside its title, as the menu bar does; pressing them is
// the menu bar's business.
void show_accelerator(GtkWidget* item, const std::optional<std::string>& accelerator) {
  if (!accelerator) return;
  // An accelerator that does not parse is simply not shown.
  auto parsed = parse_accelerator(*accelerator);
  if (!parsed) return;
  guint key = 0;
  GdkModifierType modifiers{};
  // Goes through GTK's text form to get a keyval and modifiers; if GTK cannot parse it, `key`
  // stays 0 and nothing is shown.
  gtk_accelerator_parse(gtk_accelerator_text(*parsed).c_str(), &key, &modifiers);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  GtkWidget* label = nullptr;
  // Labelled items hold an accel label directly; items from icon_menu_item hold a box with the
  // label inside.
  if (GTK_IS_ACCEL_LABEL(child)) {
    label = child;
  } else if (GTK_IS_BOX(child)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* l = children; l; l = l->next) {
      if (GTK_IS_ACCEL_LABEL(l->data)) label = GTK_WIDGET(l->data);
    }
    g_list_free(children);
  }
  if (label && key) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
}

// --- menu bar ---

class MenuBarBuilder {
 public:
  MenuBarBuilder(GtkApp& app, std::vector<std::string>& actions) : app_(app), actions_(actions) {}

  // Runs before build_bar and walks submenus too, so, for example, a custom "<Primary>m" anywhere
  // in the menu keeps Minimize from claiming it.
  void reserve_custom_accelerators(const std::vector<MenuEntry>& entries) {
    for (const auto& entry : entries) {
      if (auto accelerator = custom_accelerator(entry)) {
        if (auto parsed = parse_accelerator(*accelerator)) {
          used_.insert(gtk_accelerator_text(*parsed));
        }
      }
      if (const auto* submenu = std::get_if<Submenu>(&entry.value)) {
        reserve_custom_accelerators(submenu->items);
      }
    }
  }

  // The bar itself: its titles carry mnemonics (Alt+F opens File), its menus are built below.
  base::GObjectPtr<GMenu> build_bar(const std::vector<MenuEntry>& entries) {
    // Only submenus get mnemonic labels; `labels[next_label]` relies on one label per title, in
    // the same order.
    std::vector<std::string> titles;
    for (const auto& entry : entries) {
      if (const auto* submenu = std::get_if<Submenu>(&entry.value))
        titles.push_back(submenu->title);
    }
    const std::vector<std::string> labels = menu_bar_mnemonic_labels(titles);
    size_t next_label = 0;
    auto menu = base::adopt(g_menu_new());
    for (const auto& entry : entries) {
      // Separators have no place on the bar and are dropped.
      if (std::holds_alternative<MenuSeparator>(entry.value)) continue;
      const bool titled = std::holds_alternative<Submenu>(entry.value);
      append(menu.get(), entry, titled ? std::optional(labels[next_label++]) : std::nullopt);
    }
    return menu;
  }

  // Separators become section breaks: a GMenu has no separator items of its own.
  base::GObjectPtr<GMenu> build(const std::vector<MenuEntry>& entries) {
    auto menu = base::adopt(g_menu_new());
    auto section = base::adopt(g_menu_new());
    // Empty sections are skipped, so leading or repeated separators add nothing.
    auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
      }
      section = base::adopt(g_menu_new());
    };
    for (const auto& entry : entries) {
      if (std::holds_alternative<MenuSeparator>(entry.value)) {
        close_section();
        continue;
      }
      append(section.get(), entry);
    }
    // Flushes the items after the last separator.
    close_section();
    return menu;
  }

 private:
  // Returns the detailed "app.<name>" form that the menu model and accelerators refer to. The
  // target is copied to the heap and freed by free_target when the handler goes with the action.
  std::string add_action(base::GObjectPtr<GSimpleAction> action, ItemTarget target) {
    const std::string name = g_action_get_name(G_ACTION(action.get()));
    g_signal_connect_data(action.get(), "activate",
                          G_CALLBACK(+[](GSimpleAction* self, GVariant*, ItemTarget* data) {
                            // Only check items' actions have a state; the mark flips before the
                            // choice is reported.
                            if (base::GVariantPtr state{g_action_get_state(G_ACTION(self))}) {
                              // A check item flips its mark, as a native one does.
                              g_simple_action_set_state(
                                  self, g_variant_new_boolean(!g_variant_get_boolean(state.get())));
                            }
                            activate_target(*data);
                          }),
                          new ItemTarget(std::move(target)), free_target, G_CONNECT_DEFAULT);
    // Recorded in `actions_` so that the next install removes it.
    g_action_map_add_action(G_ACTION_MAP(app_.application()), G_ACTION(action.get()));
    actions_.push_back(name);
    return "app." + name;
  }

  void bind_custom(const std::string& action, const std::optional<std::string>& accelerator) {
    if (!accelerator) return;
    if (auto parsed = parse_accelerator(*accelerator)) bind(action, gtk_accelerator_text(*parsed));
  }

  void bind(const std::string& action, const std::string& accelerator) {
    // GTK expects a null-terminated list; it replaces any keys the action had.
    const char* accels[] = {accelerator.c_str(), nullptr};
    gtk_application_set_accels_for_action(app_.application(), action.c_str(), accels);
  }

  // `label`: the submenu's title as the label is to read, mnemonic included.
  void append(GMenu* section, const MenuEntry& entry,
              const std::optional<std::string>& label = std::nullopt) {
    // Counts every entry, including left-out predefined ones, so names such as "menu-item-3" are
    // unique within one build; names from an earlier bar were removed before this build.
    const int number = next_++;
    if (const auto* item = std::get_if<MenuItem>(&entry.value)) {
      auto action =
          base::adopt(g_simple_action_new(fmt::format("menu-item-{}", number).c_str(), nullptr));
      // A disabled action greys out its item.
      g_simple_action_set_enabled(action.get(), item->enabled);
      const std::string name = add_action(std::move(action), {&app_, item->id, std::nullopt, {}});
      auto menu_item =
          base::adopt(g_menu_item_new(escape_mnemonics(item->title).c_str(), name.c_str()));
      if (item->icon) {
        if (auto pixbuf = icon_pixbuf(*item->icon)) {
          g_menu_item_set_icon(menu_item.get(), G_ICON(pixbuf.get()));
        }
      }
      g_menu_append_item(section, menu_item.get());
      // Custom keys are bound as given; `used_` only holds back standard keys.
      bind_custom(name, item->accelerator);
    } else if (const auto* check = std::get_if<CheckMenuItem>(&entry.value)) {
      auto action =
          base::adopt(g_simple_action_new_stateful(fmt::format("menu-item-{}", number).c_str(),
                                                   nullptr, g_variant_new_boolean(check->checked)));
      g_simple_action_set_enabled(action.get(), check->enabled);
      const std::string name = add_action(std::move(action), {&app_, check->id, std::nullopt, {}});
      g_menu_append(section, escape_mnemonics(check->title).c_str(), name.c_str());
      bind_custom(name, check->accelerator);
    } else if (const auto* predefined = std::get_if<PredefinedMenuItem>(&entry.value)) {
      // Left out, though the number is still used up.
      if (!has_counterpart(predefined->kind)) return;
      auto action = base::adopt(g_simple_action_new(
          fmt::format("predefined-{}-{}", action_suffix(predefined->kind), number).c_str(),
          nullptr));
      const std::string name = add_action(std::move(action), {&app_, {}, predefined->kind, {}});
      const std::string title =
          predefined->title.value_or(default_title(predefined->kind, app_.config().product_name));
      g_menu_append(section, escape_mnemonics(title).c_str(), name.c_str());
      // The program's own items keep their keys (Minimize's Ctrl+M, for one, may be taken).
      if (auto accelerator = standard_accelerator(predefined->kind);
          accelerator && used_.insert(*accelerator).second) {
        // Bound only when the key was free: a custom Ctrl+Z ("<Primary>z") leaves Undo without
        // keys, and a second Copy item gets none either.
        bind(name, *accelerator);
      }
    } else if (const auto* submenu = std::get_if<Submenu>(&entry.value)) {
      // Separators inside the submenu become its sections.
      auto child = build(submenu->items);
      auto item = base::adopt(g_menu_item_new_submenu(
          label.value_or(escape_mnemonics(submenu->title)).c_str(), G_MENU_MODEL(child.get())));
      if (!submenu->enabled) {
        // GTK greys out a submenu whose submenu-action is disabled.
        auto action = base::adopt(g_simple_action_new_stateful(
            fmt::format("submenu-{}", number).c_str(), nullptr, g_variant_new_boolean(FALSE)));
        g_simple_action_set_enabled(action.get(), FALSE);
        g_action_map_add_action(G_ACTION_MAP(app_.application()), G_ACTION(action.get()));
        actions_.emplace_back(g_action_get_name(G_ACTION(action.get())));
        g_menu_item_set_attribute(item.get(), "submenu-action", "s",
                                  ("app." + actions_.back()).c_str());
      }
      g_menu_append_item(section, item.get());
    }
  }

  GtkApp& app_;
  std::vector<std::string>& actions_;
  std::set<std::string> used_;
  int next_ = 1;
};

// --- context menus ---

void connect_activate(GtkWidget* item, ItemTarget target) {
  // The copy lives as long as the widget's handler.
  g_signal_connect_data(item, "activate",
                        G_CALLBACK(+[](GtkMenuItem*, ItemTarget* data) { activate_target(*data); }),
                        new ItemTarget(std::move(target)), free_target, G_CONNECT_DEFAULT);
}

// Unlike the bar, a GtkMenu widget tree: separators are real widgets, and titles are not escaped
// because these labels are not read for mnemonics.
GtkWidget* build_context_menu(GtkApp& app, const std::vector<MenuEntry>& entries,
                              const std::weak_ptr<GtkWebviewWindow>& window) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : entries) {
    GtkWidget* widget = nullptr;
    if (const auto* item = std::get_if<MenuItem>(&entry.value)) {
      widget = item->icon ? icon_menu_item(item->title, *item->icon)
                          : gtk_menu_item_new_with_label(item->title.c_str());
      gtk_widget_set_sensitive(widget, item->enabled);
      show_accelerator(widget, item->accelerator);
      connect_activate(widget, {&app, item->id, std::nullopt, window});
    } else if (const auto* check = std::get_if<CheckMenuItem>(&entry.value)) {
      widget = gtk_check_menu_item_new_with_label(check->title.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), check->checked);
      show_accelerator(widget, check->accelerator);
      gtk_widget_set_sensitive(widget, check->enabled);
      connect_activate(widget, {&app, check->id, std::nullopt, window});
    } else if (std::holds_alternative<MenuSeparator>(entry.value)) {
      widget = gtk_separator_menu_item_new();
    } else if (const auto* predefined = std::get_if<PredefinedMenuItem>(&entry.value)) {
      if (!has_counterpart(predefined->kind)) continue;
      const std::string title =
          predefined->title.value_or(default_title(predefined->kind, app.config().product_name));
      widget = gtk_menu_item_new_with_label(title.c_str());
      // Predefined items show no keys in a context menu.
      connect_activate(widget, {&app, {}, predefined->kind, window});
    } else if (const auto* submenu = std::get_if<Submenu>(&entry.value)) {
      widget = gtk_menu_item_new_with_label(submenu->title.c_str());
      gtk_widget_set_sensitive(widget, submenu->enabled);
      // Nested menus act on the same window as their parent.
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget),
                                build_context_menu(app, submenu->items, window));
    }
    if (widget) gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  return menu;
}

// One shown context menu. Owned by the menu widget and freed with it.
struct PopupSession {
  std::function<void(Status)> on_closed;
  bool finished = false;

  // Reports only once, so whichever of deactivation or destruction comes second is ignored; moving
  // the callback out drops it after the call.
  void finish(Status status) {
    if (finished) return;
    finished = true;
    if (auto callback = std::move(on_closed)) callback(std::move(status));
  }
};

PopupSession* session_of(GtkWidget* menu) {
  return static_cast<PopupSession*>(g_object_get_data(G_OBJECT(menu), "vemo-popup-session"));
}

// GTK deactivates a menu before it activates the chosen item; reporting the close from the loop
// once it is idle lets the choice reach the menu-event handler first.
void on_deactivate(GtkWidget* menu, gpointer app) {
  // The extra reference keeps the menu alive until the idle task runs; that task reports a plain
  // close and destroys the widget, after which the destroy handler finds the session finished.
  std::shared_ptr<GtkWidget> kept(GTK_WIDGET(g_object_ref(menu)), g_object_unref);
  static_cast<GtkApp*>(app)->run_after(std::chrono::milliseconds(0), [kept](App&) {
    if (PopupSession* session = session_of(kept.get())) session->finish({});
    gtk_widget_destroy(kept.get());
  });
}

constexpr const char* kOpenPopupKey = "vemo-open-popup";
// Bounds page coordinates before the int cast; 1e6 fits in an int.
constexpr double kFarAway = 1e6;

// The context menu on screen, kept on the application object; the weak pointer clears itself
// when the menu is destroyed.
void remember_open_popup(GtkApp& app, GtkWidget* menu) {
  // Heap-allocated so the weak pointer has a fixed address, which GLib sets to null when the menu
  // is finalized.
  auto* slot = g_new0(GtkWidget*, 1);
  *slot = menu;
  g_object_add_weak_pointer(G_OBJECT(menu), reinterpret_cast<gpointer*>(slot));
  // Replacing or clearing this data runs the destroy function, which removes the weak pointer
  // before the slot is freed.
  g_object_set_data_full(
      G_OBJECT(app.application()), kOpenPopupKey, static_cast<gpointer>(slot), [](gpointer data) {
        auto* held = static_cast<GtkWidget**>(data);
        if (*held) g_object_remove_weak_pointer(G_OBJECT(*held), reinterpret_cast<gpointer*>(held));
        g_free(static_cast<gpointer>(held));
      });
}

// Dismisses the context menu on screen, if any, as Escape would: its request hears of the close
// without a choice.
void close_open_popup(GtkApp& app) {
  auto* slot =
      static_cast<GtkWidget**>(g_object_get_data(G_OBJECT(app.application()), kOpenPopupKey));
  GtkWidget* open = slot ? *slot : nullptr;
  // Forgets the menu before cancelling it, so the next popup starts with an empty slot.
  g_object_set_data(G_OBJECT(app.application()), kOpenPopupKey, nullptr);
  // Cancelling deactivates the menu, and on_deactivate then reports the close without an error.
  if (open && gtk_widget_get_visible(open)) gtk_menu_shell_cancel(GTK_MENU_SHELL(open));
}

// A synthetic button press: GTK takes the pointer device and the grab's time from the event
// that opens a menu, and a page's request arrives outside any event.
GdkEvent* trigger_event(GdkWindow* window, GdkDevice* pointer) {
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  // The event holds its own reference on the window, released by gdk_event_free.
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.send_event = TRUE;
  // GDK_CURRENT_TIME when no event is being handled.
  event->button.time = gtk_get_current_event_time();
  event->button.button = GDK_BUTTON_SECONDARY;
  gdk_event_set_device(event, pointer);
  double x = 0, y = 0;
  // The pointer's current place in the window, so a menu opened at the pointer appears under it.
  gdk_window_get_device_position_double(window, pointer, &x, &y, nullptr);
  event->button.x = x;
  event->button.y = y;
  int root_x = 0, root_y = 0;
  gdk_window_get_root_coords(window, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
  event->button.x_root = root_x;
  event->button.y_root = root_y;
  return event;
}

// Windows realized before the bar was installed show it only when told (see gtk_workarounds.h).
void refresh_realized_windows(GtkApp& app) {
  // The refresh runs only when at least one window is realized.
  bool any_realized = false;
  for (const auto& w : app.windows()) {
    auto* window = dynamic_cast<GtkWebviewWindow*>(w.get());
    if (window && window->gtk_window() &&
        gtk_widget_get_realized(GTK_WIDGET(window->gtk_window()))) {
      any_realized = true;
    }
  }
  if (any_realized) workaround::refresh_menubars();
}

}  // namespace

// Modifiers come in a fixed order: Primary with Shift on key "s" gives "<Primary><Shift>s". A
// single character goes through its keyval name, so "/" becomes "slash".
std::string gtk_accelerator_text(const Accelerator& accelerator) {
  std::string text;
  if (accelerator.primary) text += "<Primary>";
  if (accelerator.shift) text += "<Shift>";
  if (accelerator.alt) text += "<Alt>";
  if (accelerator.super) text += "<Super>";
  const std::string& key = accelerator.key;
  if (key.size() == 1) {
    const char* name = gdk_keyval_name(gdk_unicode_to_keyval(static_cast<guint32>(key[0])));
    // A character without a keyval name is written as it is.
    text += name ? name : key;
  } else if (key == "Enter") {
    text += "Return";
  } else if (key == "Backspace") {
    text += "BackSpace";
  } else if (key == "PageUp") {
    text += "Page_Up";
  } else if (key == "PageDown") {
    text += "Page_Down";
  } else if (key == "Plus") {
    text += "plus";
  } else if (key == "Minus") {
    text += "minus";
  } else if (key == "Space") {
    text += "space";
  } else {
    text += key;  // Escape, Tab, Delete, Insert, Home, End, Up, Down, Left, Right, F1..F24
  }
  return text;
}

// A null target leaves `window` null: About, Hide and Quit still work, the rest do nothing.
void perform_predefined(GtkApp& app, PredefinedKind kind, GtkWebviewWindow* target) {
  GtkWindow* window = target ? target->gtk_window() : nullptr;
  switch (kind) {
    case PredefinedKind::About: {
      const AppConfig& config = app.config();
      // Only one author entry is shown, holding the whole `authors` text.
      const char* authors[] = {config.authors.c_str(), nullptr};
      // Empty texts are left out: GTK would show an empty line or a bare link.
      auto text = [](const std::string& value) { return value.empty() ? nullptr : value.c_str(); };
      // The property list ends with nullptr; the logo is looked up in the icon theme by the app's
      // identifier.
      gtk_show_about_dialog(window, "program-name", config.product_name.c_str(), "version",
                            config.version_text.c_str(), "logo-icon-name",
                            config.identifier.c_str(), "comments", text(config.description),
                            "website", text(config.homepage), "copyright", text(config.copyright),
                            "authors", config.authors.empty() ? nullptr : authors, "license-type",
                            config.license.empty() ? GTK_LICENSE_UNKNOWN : GTK_LICENSE_CUSTOM,
                            "license", text(config.license), nullptr);
      return;
    }
    case PredefinedKind::Hide:
      // Hides by iconifying every webview window that has a native window.
      for (const auto& w : app.windows()) {
        if (auto* each = dynamic_cast<GtkWebviewWindow*>(w.get()); each && each->gtk_window()) {
          gtk_window_iconify(each->gtk_window());
        }
      }
      return;
    case PredefinedKind::Quit:
      app.exit(0);
      return;
    case PredefinedKind::Services:
    case PredefinedKind::HideOthers:
      return;  // never shown (has_counterpart)
    default:
      break;
  }
  // Every kind left from here on needs a window.
  if (!window) return;
  if (const char* command = editing_command(kind)) {
    // Without a webview the command is dropped.
    if (target->webview()) webkit_web_view_execute_editing_command(target->webview(), command);
    return;
  }
  switch (kind) {
    case PredefinedKind::Fullscreen: {
      GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
      // An unrealized window counts as not fullscreen, so it is made fullscreen.
      const bool full = native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      full ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
      return;
    }
    case PredefinedKind::Minimize:
      gtk_window_iconify(window);
      return;
    case PredefinedKind::Maximize:
      gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
      return;
    case PredefinedKind::CloseWindow:
      // The same path as the close button: the window-event handler decides.
      (void)target->close();
      return;
    default:
      return;
  }
}

Status MenuBar::install(GtkApp& app, const Menu& menu) {
  // An invalid menu fails before anything changes, and the current bar stays.
  if (auto valid = validate_menu(menu); !valid) return valid;
  GtkApplication* application = app.application();
  // Clears each old action's keys and removes it, so the new build can reuse names starting again
  // from "menu-item-1".
  for (const auto& name : actions_) {
    const std::string detailed = "app." + name;
    const char* none[] = {nullptr};
    gtk_application_set_accels_for_action(application, detailed.c_str(), none);
    g_action_map_remove_action(G_ACTION_MAP(application), name.c_str());
  }
  actions_.clear();
  MenuBarBuilder builder(app, actions_);
  // Must come before build_bar so that standard keys skip the custom ones.
  builder.reserve_custom_accelerators(menu.items);
  auto model = builder.build_bar(menu.items);
  gtk_application_set_menubar(application, G_MENU_MODEL(model.get()));
  refresh_realized_windows(app);
  return {};
}

void show_popup(GtkApp& app, const std::shared_ptr<GtkWebviewWindow>& target, const Menu& menu,
                std::optional<Point> at, std::function<void(Status)> on_closed) {
  // A menu popped up over another takes the grab and leaves the older one on screen, deaf to the
  // pointer and the keyboard, its request never answered.
  close_open_popup(app);
  // The old popup is closed even when this request then fails.
  GtkWindow* window = target->gtk_window();
  GdkWindow* native = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!native || !gtk_widget_get_visible(GTK_WIDGET(window))) {
    on_closed(fail("the window is not shown"));
    return;
  }
  // The menu takes its grab with the pointer, also when it opens at a point of the page.
  auto pointer = seat_pointer(gdk_window_get_display(native));
  // Without a pointer device no grab can be taken, and the request fails.
  if (!pointer) {
    on_closed(fail(pointer.error()));
    return;
  }
  if (menu.items.empty()) {
    // GTK shows no menu without items; there is nothing to choose.
    on_closed({});
    return;
  }
  GtkWidget* widget = build_context_menu(app, menu.items, target);
  // Freed with the widget through its object data.
  auto* session = new PopupSession{std::move(on_closed)};
  g_object_set_data_full(G_OBJECT(widget), "vemo-popup-session", session,
                         [](gpointer data) { delete static_cast<PopupSession*>(data); });
  // Holds a raw pointer to the app, which must outlive the menu.
  g_signal_connect(widget, "deactivate", G_CALLBACK(on_deactivate), &app);
  // Destruction before deactivation reports a failure; after deactivation the session is already
  // finished and this does nothing.
  g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget* self) {
                     if (PopupSession* s = session_of(self)) {
                       s->finish(fail("the menu was destroyed before it closed"));
                     }
                   }),
                   nullptr);
  gtk_menu_attach_to_widget(GTK_MENU(widget), GTK_WIDGET(window), nullptr);
  gtk_widget_show_all(widget);
  // Recorded only once shown, so the next show_popup can cancel it.
  remember_open_popup(app, widget);

  GdkEvent* trigger = trigger_event(native, *pointer);
  if (at) {
    // The page's coordinates start at the webview, which the menu bar pushes below the window's
    // own corner; on a window whose content fills it the two corners are one.
    // The page's numbers can be any size; far outside every screen is as good as the edge.
    int x = static_cast<int>(std::clamp(at->x, -kFarAway, kFarAway));
    int y = static_cast<int>(std::clamp(at->y, -kFarAway, kFarAway));
    if (WebKitWebView* webview = target->webview()) {
      // Moves from webview to window coordinates: under a 30 px menu bar, page point (10, 20)
      // becomes (10, 50).
      gtk_widget_translate_coordinates(GTK_WIDGET(webview), GTK_WIDGET(window), x, y, &x, &y);
    }
    // A 1x1 rectangle at the point, with the menu's top-left corner anchored to it.
    const GdkRectangle rect{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(widget), native, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(widget), trigger);
  }
  gdk_event_free(trigger);
  // Without its pointer and keyboard grab GTK gives up on the menu and never deactivates it.
  if (!gtk_widget_get_visible(widget)) {
    // Finishes with the failure first, so the destroy handler that runs next finds the session
    // finished.
    session->finish(fail("the menu could not be shown"));
    gtk_widget_destroy(widget);
  }
}

}  // namespace vemo::host::gtk
