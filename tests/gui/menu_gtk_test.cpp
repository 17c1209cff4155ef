// The GTK backend's menus in this process under Xvfb, played with real key presses (xdotool):
// accelerators and mnemonics of the menu bar, keyboard navigation of a context menu, Escape.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "config/context.h"
#include "gui/gtk_run.h"
#include "host/gtk/gtk_app.h"
#include "host/gtk/gtk_window.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"

namespace vemo::host::gtk {
namespace {

using namespace std::chrono_literals;
using test::spin_until;

// Real key presses through the X server, to whichever window has the keyboard.
void keys(const std::string& sequence) {
  const std::string command = "xdotool key --delay 60 " + sequence;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The mapped context menus (those hanging off a window; the menu bar's hang off their bar items).
std::vector<GtkWidget*> open_context_menus() {
  std::vector<GtkWidget*> found;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child) &&
        GTK_IS_WINDOW(gtk_menu_get_attach_widget(GTK_MENU(child)))) {
      found.push_back(child);
    }
  }
  g_list_free(toplevels);
  return found;
}

GtkWidget* open_context_menu() {
  auto menus = open_context_menus();
  return menus.empty() ? nullptr : menus.back();
}

GdkDevice* keyboard(GdkDisplay* display) {
  return gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
}

// Whether key presses reach `window`: the X server has told it that it holds the input focus
// (toplevel focus comes from its FocusIn), and no grab takes the keys elsewhere.
bool has_keyboard(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (!native || !gtk_window_is_active(window) || !gtk_window_has_toplevel_focus(window)) {
    return false;
  }
  GdkDisplay* display = gdk_window_get_display(native);
  return gdk_display_device_is_grabbed(display, keyboard(display)) == FALSE;
}

// Whether `window` is ready for the keys of this test: it has the keyboard, and its menu bar is
// laid out above the page (F10 and the menu's position both need the bar in place).
bool ready_for_keys(GtkWebviewWindow& window) {
  if (!has_keyboard(window.gtk_window()) || !window.webview()) return false;
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(window.webview()), GTK_WIDGET(window.gtk_window()), 0,
                                   0, &x, &y);
  return y > 0;
}

// F10 opens the menu bar's first menu. A window just shown again takes a moment before its bar
// answers F10 and a press before that is lost, so press until the menu is open and has the keys.
void open_bar_menu() {
  auto bar_menu_open = [] {
    bool open = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
      if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child) &&
          GTK_IS_MENU_ITEM(gtk_menu_get_attach_widget(GTK_MENU(child)))) {
        GdkDisplay* display = gtk_widget_get_display(child);
        open = gdk_display_device_is_grabbed(display, keyboard(display));
      }
    }
    g_list_free(toplevels);
    return open;
  };
  for (int attempt = 0; attempt < 10 && !bar_menu_open(); ++attempt) {
    keys("F10");
    spin_until(bar_menu_open, 1s);
  }
  EXPECT_TRUE(bar_menu_open()) << "F10 never opened the menu bar";
}

// The labels of the items of the menu bar's open menu, separators left out; empty when none is
// open.
std::vector<std::string> open_bar_menu_labels() {
  std::vector<std::string> labels;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(child) ||
        !GTK_IS_MENU_ITEM(gtk_menu_get_attach_widget(GTK_MENU(child)))) {
      continue;
    }
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i; i = i->next) {
      if (GTK_IS_SEPARATOR_MENU_ITEM(i->data) || !gtk_widget_get_visible(GTK_WIDGET(i->data))) {
        continue;
      }
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
      labels.emplace_back(label ? label : "");
    }
    g_list_free(items);
  }
  g_list_free(toplevels);
  return labels;
}

// The labels of the menu bar's titles in `widget`, as GTK reads them (mnemonics marked "_").
void collect_bar_titles(GtkWidget* widget, std::vector<std::string>& titles) {
  if (GTK_IS_MENU_BAR(widget)) {
    GList* items = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* i = items; i; i = i->next) {
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
      titles.emplace_back(label ? label : "");
    }
    g_list_free(items);
    return;
  }
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c; c = c->next) collect_bar_titles(GTK_WIDGET(c->data), titles);
  g_list_free(children);
}

// The open context menu once it holds the keyboard: key presses from now on go to it.
GtkWidget* menu_with_keyboard() {
  GtkWidget* found = nullptr;
  spin_until([&] {
    found = open_context_menu();
    if (!found) return false;
    GdkWindow* native = gtk_widget_get_window(gtk_widget_get_toplevel(found));
    if (!native || !gdk_window_is_viewable(native)) return false;
    GdkDisplay* display = gdk_window_get_display(native);
    return gdk_display_device_is_grabbed(display, keyboard(display)) == TRUE;
  });
  return found;
}

Menu bar_menu() {
  auto predefined = [](PredefinedKind kind) {
    return MenuEntry{PredefinedMenuItem{kind, std::nullopt}};
  };
  return Menu{{
      {Submenu{"Vemo Agent",
               true,
               {predefined(PredefinedKind::About),
                {MenuSeparator{}},
                predefined(PredefinedKind::Services),
                {MenuSeparator{}},
                predefined(PredefinedKind::Hide),
                predefined(PredefinedKind::HideOthers),
                {MenuSeparator{}},
                predefined(PredefinedKind::Quit)}}},
      {Submenu{"File", true, {{MenuItem{"new-session", "New Session", true, "CmdOrCtrl+N"}}}}},
      {Submenu{"Settings",
               true,
               {{MenuItem{"settings-general", "General Settings\u2026", true, "CmdOrCtrl+,"}},
                {MenuItem{"settings-models", "Model Settings\u2026", true, "CmdOrCtrl+M"}}}}},
      {Submenu{"Window",
               true,
               {{PredefinedMenuItem{PredefinedKind::Minimize, std::nullopt}},
                {MenuSeparator{}},
                {PredefinedMenuItem{PredefinedKind::CloseWindow, std::nullopt}}}}},
  }};
}

Menu context_menu() {
  return Menu{{
      {MenuItem{"popup:1:first", "First", true, std::nullopt}},
      {MenuSeparator{}},
      {MenuItem{"popup:1:off", "Disabled", false, std::nullopt}},
      {CheckMenuItem{"popup:1:check", "Checked", true, true}},
      {Submenu{"More", true, {{MenuItem{"popup:1:deep", "Deep", true, std::nullopt}}}}},
  }};
}

TEST(GtkMenus, AcceleratorsContextMenusCloseWindowAboutAndQuit) {
  test::TempDir home;
  std::vector<std::string> chosen;
  int close_requests = 0;
  Builder builder = test::builder_at_home(home.path());
  builder.on_menu_event([&](App&, const std::string& id) { chosen.push_back(id); });
  builder.on_window_event([&](Window& w, WindowEvent& e) {
    if (e.kind != WindowEvent::Kind::CloseRequested) return;
    ++close_requests;
    e.prevent_close = true;
    (void)w.hide();
  });
  builder.setup([&](App& app) -> Status {
    WindowOptions options;
    options.label = "main";
    options.url = "vemo://localhost/index.html";
    options.title = "Menu test";
    auto created = app.create_window(options);
    EXPECT_TRUE(created);
    if (!created) return {};
    auto window = std::static_pointer_cast<GtkWebviewWindow>(*created);
    EXPECT_TRUE(app.set_menu(bar_menu()));
    gtk_window_present(window->gtk_window());
    EXPECT_TRUE(spin_until([&] { return ready_for_keys(*window); }))
        << "the window never got the keyboard";

    keys("ctrl+n ctrl+comma ctrl+m");
    EXPECT_TRUE(spin_until([&] { return chosen.size() >= 3; }));
    EXPECT_EQ(chosen,
              (std::vector<std::string>{"new-session", "settings-general", "settings-models"}));
    chosen.clear();

    // Context menus report their close through a callback; `show` keeps what it said.
    auto show = [&](Menu menu, std::optional<Point> at) {
      auto closed = std::make_shared<std::optional<Status>>();
      app.show_context_menu(*window, std::move(menu), at,
                            [closed](Status status) { *closed = std::move(status); });
      return closed;
    };

    // Walked with the keyboard: the disabled item is skipped, so Down, Down, Down reaches the
    // check item.
    auto choose = show(context_menu(), Point{10, 20});
    if (GtkWidget* shown = menu_with_keyboard()) {
      // At 10, 20 from the page's corner, which lies below the menu bar.
      int menu_x = 0, menu_y = 0, page_x = 0, page_y = 0;
      gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(shown)), &menu_x,
                            &menu_y);
      gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window->webview())), &page_x, &page_y);
      int bar_x = 0, bar_y = 0;
      gtk_widget_translate_coordinates(GTK_WIDGET(window->webview()),
                                       GTK_WIDGET(window->gtk_window()), 0, 0, &bar_x, &bar_y);
      EXPECT_GT(bar_y, 0) << "the menu bar sits above the page";
      EXPECT_NEAR(menu_x, page_x + 10, 6);
      EXPECT_NEAR(menu_y, page_y + 20, 6);
    } else {
      ADD_FAILURE() << "the context menu never got the keyboard";
    }
    keys("Down Down Return");
    EXPECT_TRUE(spin_until([&] { return choose->has_value(); }));
    if (choose->has_value()) {
      EXPECT_TRUE(**choose);
    }
    EXPECT_EQ(chosen, std::vector<std::string>{"popup:1:check"});
    chosen.clear();

    // Into the submenu: its item is reported like a top-level one.
    auto deep = show(context_menu(), std::nullopt);
    GtkWidget* outer = menu_with_keyboard();
    EXPECT_TRUE(outer);
    keys("Up");
    // Right is pressed once the submenu has opened on its own: GTK 3 loses the record of a
    // submenu's delayed opening when a key opens it first (a few bytes a time, which the
    // sanitised run reports), and the item reported is the same either way.
    EXPECT_TRUE(spin_until([&] {
      GtkWidget* item = outer ? gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(outer)) : nullptr;
      GtkWidget* submenu = item ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
      return submenu && gtk_widget_get_mapped(submenu);
    })) << "the submenu never opened";
    keys("Right Return");
    EXPECT_TRUE(spin_until([&] { return deep->has_value(); }));
    EXPECT_EQ(chosen, std::vector<std::string>{"popup:1:deep"});
    chosen.clear();

    // A second menu closes the first, which reports its close at once without a choice; the
    // second is the one on screen and the one the keys reach.
    auto older = show(context_menu(), std::nullopt);
    EXPECT_TRUE(menu_with_keyboard());
    auto newer = show(Menu{{{MenuItem{"popup:2:only", "Only", true, std::nullopt}}}}, Point{5, 5});
    EXPECT_TRUE(spin_until([&] { return older->has_value(); }));
    if (older->has_value()) {
      EXPECT_TRUE(**older);
    }
    EXPECT_FALSE(newer->has_value());
    EXPECT_TRUE(menu_with_keyboard());
    EXPECT_EQ(open_context_menus().size(), 1u) << "the first menu stayed on screen";
    keys("Down Return");
    EXPECT_TRUE(spin_until([&] { return newer->has_value(); }));
    EXPECT_EQ(chosen, std::vector<std::string>{"popup:2:only"});
    chosen.clear();

    // Escape closes the menu without a choice.
    auto dismissed = show(context_menu(), std::nullopt);
    EXPECT_TRUE(menu_with_keyboard());
    keys("Escape");
    EXPECT_TRUE(spin_until([&] { return dismissed->has_value(); }));
    if (dismissed->has_value()) {
      EXPECT_TRUE(**dismissed);
    }
    EXPECT_TRUE(chosen.empty());

    // An empty menu closes at once.
    auto empty = show({}, {});
    EXPECT_TRUE(empty->has_value());

    // Close Window goes through the window-event handler, like the close button.
    EXPECT_TRUE(spin_until([&] { return ready_for_keys(*window); }));
    keys("ctrl+w");
    EXPECT_TRUE(spin_until([&] { return close_requests == 1; }));
    EXPECT_FALSE(*window->is_visible());

    // The menu bar walked with the keyboard: F10 opens the application menu, whose first item
    // is About and whose last is Quit. Services and Hide Others, macOS's own, have no place here.
    EXPECT_TRUE(window->show());
    gtk_window_present(window->gtk_window());
    EXPECT_TRUE(spin_until([&] { return ready_for_keys(*window); }));
    open_bar_menu();
    EXPECT_EQ(open_bar_menu_labels(),
              (std::vector<std::string>{"About Vemo Agent", "Hide Vemo Agent", "Quit Vemo Agent"}));
    keys("Down Return");
    GtkWidget* about = nullptr;
    EXPECT_TRUE(spin_until([&] {
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* l = toplevels; l; l = l->next) {
        if (GTK_IS_ABOUT_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) {
          about = GTK_WIDGET(l->data);
        }
      }
      g_list_free(toplevels);
      return about != nullptr;
    }));
    if (about) {
      GtkAboutDialog* box = GTK_ABOUT_DIALOG(about);
      EXPECT_STREQ(gtk_about_dialog_get_program_name(box), "Vemo Agent");
      EXPECT_STREQ(gtk_about_dialog_get_version(box), "0.8.9");
      EXPECT_STREQ(gtk_about_dialog_get_comments(box), "Desktop shell for Vemo Agent");
      EXPECT_STREQ(gtk_about_dialog_get_website(box), "https://vemo.app/");
      EXPECT_STREQ(gtk_about_dialog_get_copyright(box), "\u00a9 2026 The Vemo Agent developers");
      EXPECT_EQ(gtk_about_dialog_get_license_type(box), GTK_LICENSE_CUSTOM);
      EXPECT_STREQ(
          gtk_about_dialog_get_license(box),
          "All rights reserved. Redistribution only as agreed with the copyright holders.");
      const gchar* const* authors = gtk_about_dialog_get_authors(box);
      EXPECT_TRUE(authors && authors[0] && !authors[1]);
      if (authors && authors[0]) {
        EXPECT_STREQ(authors[0], "The Vemo Agent developers");
      }
      gtk_widget_destroy(about);
    }
    EXPECT_TRUE(chosen.empty()) << "predefined items report nothing";

    // Every title of the bar has a mnemonic, the usual ones their usual letter: Alt+F opens File.
    std::vector<std::string> titles;
    collect_bar_titles(GTK_WIDGET(window->gtk_window()), titles);
    EXPECT_EQ(titles, (std::vector<std::string>{"_Vemo Agent", "_File", "_Settings", "_Window"}));
    gtk_window_present(window->gtk_window());
    EXPECT_TRUE(spin_until([&] { return ready_for_keys(*window); }));
    keys("alt+f");
    EXPECT_TRUE(spin_until([] {
      return open_bar_menu_labels() == std::vector<std::string>{"New Session"};
    })) << "Alt+F did not open File";
    keys("Escape");
    EXPECT_TRUE(spin_until([] { return open_bar_menu_labels().empty(); }));
    EXPECT_TRUE(chosen.empty());

    gtk_window_present(window->gtk_window());
    EXPECT_TRUE(spin_until([&] { return ready_for_keys(*window); }));
    // Quit ends the loop; should it not, the fallback below ends it with another code.
    open_bar_menu();
    keys("Up Return");
    g_timeout_add_seconds(
        15,
        [](gpointer a) -> gboolean {
          static_cast<App*>(a)->exit(9);
          return G_SOURCE_REMOVE;
        },
        &app);
    return {};
  });
  EXPECT_EQ(test::run_gtk_app(std::move(builder)), 0);
}

}  // namespace
}  // namespace vemo::host::gtk
