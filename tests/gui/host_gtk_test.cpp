// The GTK backend in this process under Xvfb: a real window and webview showing the embedded
// frontend, driven from the setup handler.
#include <gtest/gtest.h>

#include <chrono>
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

// Records, in arrival order, what the window's handlers reported, so checks inside the setup
// handler can spin the main loop until an expected entry shows up.
struct Seen {
  std::vector<std::string> loads;
  std::vector<std::string> titles;
  std::vector<std::string> navigations;
};

// True when `s` equals any element of `v`; a plain linear search.
bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(GtkHost, WindowWebviewScriptsHandlersAndDialog) {
  test::TempDir home;
  Seen seen;
  int dismissed = 0;
  Builder builder = test::builder_at_home(home.path());
  // The whole test runs inside setup, with spin_until turning the main loop; app.exit(7) at the
  // end gives the run's exit code, which run_gtk_app returns and the test compares.
  builder.setup([&](App& app) -> Status {
    WindowOptions options;
    options.label = "main";
    options.url = "vemo://localhost/index.html";
    options.title = "Host test";
    // Created hidden, so the first visibility check expects false and show() then hide() flip it
    // both ways.
    options.visible = false;
    // Both scripts run before the page's own, in order, in the top frame.
    options.init_scripts = {"document.documentElement.dataset.first = '1';",
                            "document.documentElement.dataset.second = "
                            "document.documentElement.dataset.first + '2';"};
    options.on_page_load = [&](PageLoadEvent e, const std::string& url) {
      seen.loads.push_back((e == PageLoadEvent::Started ? "started " : "finished ") + url);
    };
    options.on_document_title = [&](const std::string& title) { seen.titles.push_back(title); };
    options.on_navigation = [&](const std::string& url) {
      seen.navigations.push_back(url);
      return url.starts_with("vemo:");
    };
    auto window = app.create_window(options);
    EXPECT_TRUE(window);
    // An empty Status ends setup at once when no window was made, skipping every check that needs
    // one.
    if (!window) return {};
    const auto& w = *window;
    EXPECT_FALSE(*w->is_visible());

    // Load and title events come asynchronously, so each awaited value is polled by spinning the
    // loop; "started" is then checked without waiting, as it comes before "finished".
    EXPECT_TRUE(
        spin_until([&] { return has(seen.loads, "finished vemo://localhost/index.html"); }));
    EXPECT_TRUE(spin_until([&] { return has(seen.titles, "Vemo Web"); }));
    EXPECT_TRUE(has(seen.loads, "started vemo://localhost/index.html"));
    EXPECT_EQ(w->url(), "vemo://localhost/index.html");

    // What the init scripts left behind, read back through the title handler.
    EXPECT_TRUE(w->eval("document.title = 'scripts:' + document.documentElement.dataset.second"));
    // "12" shows order: the second script read the '1' the first had set and appended '2'.
    EXPECT_TRUE(spin_until([&] { return has(seen.titles, "scripts:12"); }));

    // The embedded page carries the content-security policy: a foreign <base> is refused.
    EXPECT_TRUE(w->eval(
        "document.addEventListener('securitypolicyviolation', e => document.title = 'csp:' + "
        "e.violatedDirective);"
        "var b = document.createElement('base'); b.href = 'http://example.com/';"
        "document.head.appendChild(b);"));
    EXPECT_TRUE(spin_until([&] { return has(seen.titles, "csp:base-uri"); }));

    // A refused navigation keeps the page where it is.
    EXPECT_TRUE(w->eval("location.href = 'other://elsewhere/'"));
    EXPECT_TRUE(spin_until([&] { return has(seen.navigations, "other://elsewhere/"); }));
    EXPECT_EQ(w->url(), "vemo://localhost/index.html");

    EXPECT_TRUE(w->show());
    EXPECT_TRUE(*w->is_visible());
    EXPECT_TRUE(w->set_alpha(0.0));
    EXPECT_TRUE(w->set_title("Retitled"));
    // The cast reaches the real GtkWindow, so the title and opacity are read from GTK itself, not
    // from the wrapper's own answers.
    EXPECT_STREQ(gtk_window_get_title(static_cast<GtkWebviewWindow&>(*w).gtk_window()), "Retitled");
    EXPECT_EQ(gtk_widget_get_opacity(GTK_WIDGET(static_cast<GtkWebviewWindow&>(*w).gtk_window())),
              0.0);
    EXPECT_TRUE(w->hide());
    EXPECT_FALSE(*w->is_visible());

    app.show_message_dialog({"Vemo Agent", "Something failed", DialogKind::Error},
                            [&] { ++dismissed; });
    GtkWidget* dialog = nullptr;
    // The dialog appears asynchronously; each pass takes a fresh list of toplevels, keeps the last
    // visible message dialog found, and frees the list.
    spin_until([&] {
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* l = toplevels; l; l = l->next) {
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
          dialog = GTK_WIDGET(l->data);
        }
      }
      g_list_free(toplevels);
      return dialog != nullptr;
    });
    EXPECT_NE(dialog, nullptr);
    if (dialog) {
      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Vemo Agent");
      GtkMessageType type;
      g_object_get(dialog, "message-type", &type, nullptr);
      EXPECT_EQ(type, GTK_MESSAGE_ERROR);
      // Answering with the delete-event response stands for closing the dialog; the check right
      // after expects the dismiss callback to have run once by then.
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
    }
    EXPECT_EQ(dismissed, 1);
    app.exit(7);
    return {};
  });
  int exits = 0;
  // Counts Exit run events; the single app.exit(7) must produce exactly one.
  builder.on_run_event([&](App&, RunEvent& e) {
    if (e.kind == RunEvent::Kind::Exit) ++exits;
  });
  EXPECT_EQ(test::run_gtk_app(std::move(builder)), 7);
  EXPECT_EQ(exits, 1);
}

}  // namespace
}  // namespace vemo::host::gtk
