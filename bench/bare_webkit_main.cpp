// The baseline for the launch benchmark: the least a WebKitGTK program must do to show the
// background server's page. It starts the server with node, waits until the port accepts a
// connection, opens one window with a webview on the page and prints, as one line of key=value
// pairs, the milliseconds from its own start to each step and to the page's first painted frame
// (the second animation frame), then stops the server and exits.
//
//   bare_webkit_main SERVER_JS [--node PATH] [--reveal visible|masked|opaque-late]
//                    [--transparent] [--hold-ms N] [--cache-model document-viewer]
//                    [--memory-limit MIB] [--compositing as-program|webkit-default]
//
// "visible" shows the window before the load, as a plain program would. The other two copy the
// desktop shell's reveal to see where its paint report waits: the window stays hidden until the
// load has finished, is then shown at opacity 0 ("masked") or 1 ("opaque-late"), and the
// paint-report script is evaluated right after the show; show_to_paint_ms is that wait.
//
// Rendering: by default the bare program paints the way the desktop shell would on this machine,
// decided by the shell's own code (host/gtk/render_mode): where GL is software only, compositing
// is off and GL is kept out of GTK's start, as in the shell. Otherwise a comparison on such a
// machine would charge the baseline for GL compositing the shell never does. "--compositing
// webkit-default" leaves WebKit's defaults, to show what that choice saves. The result line says
// which mode ran (compositing_off=1 or 0).
//
// For the memory benchmark: --hold-ms prints the line at the first paint and keeps the program
// (and its server) running that long afterwards, so that its process tree can be measured;
// --cache-model and --memory-limit switch on, one at a time, the WebKit settings the desktop
// shell uses, so that each one's saving is measured against the same bare program.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/gtk/render_mode.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point started = Clock::now();
const double started_epoch_ms = static_cast<double>(g_get_real_time()) / 1000.0;

double ms_since(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

enum class Reveal { Visible, Masked, OpaqueLate };

struct Run {
  Reveal reveal = Reveal::Visible;
  int hold_ms = 0;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::optional<double> load_started, load_finished, shown, first_paint, first_paint_epoch;
  Clock::time_point shown_at;
  double show_call = 0;  // how long the show itself held the main thread
};

// The same nesting as the shell's paint report: the second frame is the first one painted.
constexpr const char* kPaintScript =
    "requestAnimationFrame(function(){requestAnimationFrame(function(){"
    "window.webkit.messageHandlers.painted.postMessage(0);})});";

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

bool listens(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

std::string random_hex(size_t bytes) {
  std::random_device device;
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    char part[3];
    std::snprintf(part, sizeof part, "%02x", device() & 0xff);
    out += part;
  }
  return out;
}

// Its own process group, so that stopping it stops anything it started.
pid_t start_server(const std::string& node, const std::string& script, int port) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.emplace_back("HOSTNAME=127.0.0.1");
  env.push_back("PORT=" + std::to_string(port));
  env.push_back("VEMO_DESKTOP_INSTANCE_ID=" + random_hex(16));
  env.push_back("VEMO_DESKTOP_API_TOKEN=" + random_hex(32));
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
    }
    const char* argv[] = {node.c_str(), script.c_str(), nullptr};
    execve(node.c_str(), const_cast<char**>(argv), envp.data());
    _exit(127);
  }
  return pid;
}

void stop_server(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

void show(Run& run, double opacity) {
  gtk_widget_set_opacity(run.window, opacity);
  run.shown_at = Clock::now();
  run.shown = ms_since(started);
  gtk_widget_show(run.window);
  gtk_window_present(GTK_WINDOW(run.window));
  run.show_call = ms_since(run.shown_at);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, Run* run) {
  if (event == WEBKIT_LOAD_STARTED) run->load_started = ms_since(started);
  if (event != WEBKIT_LOAD_FINISHED) return;
  run->load_finished = ms_since(started);
  if (run->reveal == Reveal::Visible) return;
  show(*run, run->reveal == Reveal::Masked ? 0.0 : 1.0);
  webkit_web_view_evaluate_javascript(view, kPaintScript, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

double listening_ms = 0, window_built_ms = 0;
bool compositing_off = false;

void print_result(const Run& run) {
  auto value = [](const std::optional<double>& v) { return v ? *v : -1.0; };
  std::printf(
      "bare server_listening_ms=%.1f window_built_ms=%.1f load_started_ms=%.1f "
      "load_finished_ms=%.1f shown_ms=%.1f first_paint_ms=%.1f show_to_paint_ms=%.1f "
      "show_call_ms=%.1f started_epoch_ms=%.1f epoch_ms=%.1f compositing_off=%d\n",
      listening_ms, window_built_ms, value(run.load_started), value(run.load_finished),
      value(run.shown), value(run.first_paint),
      run.first_paint && run.shown ? *run.first_paint - *run.shown : -1.0, run.show_call,
      started_epoch_ms, value(run.first_paint_epoch), compositing_off ? 1 : 0);
  std::fflush(stdout);
}

void on_painted(WebKitUserContentManager*, gpointer, Run* run) {
  if (run->first_paint) return;
  run->first_paint = ms_since(started);
  run->first_paint_epoch = static_cast<double>(g_get_real_time()) / 1000.0;
  if (run->reveal == Reveal::Masked) gtk_widget_set_opacity(run->window, 1.0);
  if (run->hold_ms <= 0) {
    gtk_main_quit();
    return;
  }
  print_result(*run);
  g_timeout_add(
      static_cast<guint>(run->hold_ms),
      +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string script, node = "node";
  Reveal reveal = Reveal::Visible;
  bool transparent = false, document_viewer = false, as_program = true, usage = false;
  int hold_ms = 0;
  guint memory_limit = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--transparent") {
      transparent = true;
    } else if (arg == "--hold-ms" && i + 1 < argc) {
      hold_ms = std::atoi(argv[++i]);
    } else if (arg == "--cache-model" && i + 1 < argc) {
      document_viewer = std::string(argv[++i]) == "document-viewer";
    } else if (arg == "--memory-limit" && i + 1 < argc) {
      memory_limit = static_cast<guint>(std::atoi(argv[++i]));
    } else if (arg == "--compositing" && i + 1 < argc) {
      const std::string how = argv[++i];
      usage = usage || (how != "as-program" && how != "webkit-default");
      as_program = how == "as-program";
    } else if (arg == "--node" && i + 1 < argc) {
      node = argv[++i];
    } else if (arg == "--reveal" && i + 1 < argc) {
      const std::string how = argv[++i];
      reveal = how == "masked"        ? Reveal::Masked
               : how == "opaque-late" ? Reveal::OpaqueLate
                                      : Reveal::Visible;
    } else {
      script = arg;
    }
  }
  if (script.empty() || usage) {
    std::fprintf(stderr,
                 "usage: %s SERVER_JS [--node PATH] [--reveal visible|masked|opaque-late] "
                 "[--transparent] [--hold-ms N] [--cache-model document-viewer] "
                 "[--memory-limit MIB] [--compositing as-program|webkit-default]\n",
                 argv[0]);
    return 2;
  }
  if (node.find('/') == std::string::npos) {
    gchar* found = g_find_program_in_path(node.c_str());
    if (!found) {
      std::fprintf(stderr, "bare_webkit_main: %s not found\n", node.c_str());
      return 1;
    }
    node = found;
    g_free(found);
  }

  const int port = free_port();
  const pid_t server = start_server(node, script, port);
  std::optional<double> listening;

  for (int i = 0; i < 4000 && !listening; ++i) {
    if (listens(port)) {
      listening = ms_since(started);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!listening) {
    std::fprintf(stderr, "bare_webkit_main: the server never listened on %d\n", port);
    stop_server(server);
    return 1;
  }

  namespace render = vemo::host::gtk;
  // The shell decides before GTK starts, so that GDK does not load the GL driver; so does this.
  if (as_program) {
    compositing_off = render::compositing() == render::Compositing::Off;
    render::keep_gl_out_of_startup();
  }
  gtk_init(&argc, &argv);
  Run run;
  run.reveal = reveal;
  run.hold_ms = hold_ms;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::painted", G_CALLBACK(on_painted), &run);
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  if (reveal == Reveal::Visible) {
    WebKitUserScript* user =
        webkit_user_script_new(kPaintScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user);
    webkit_user_script_unref(user);
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  if (memory_limit > 0) {
    // The same limit for the web and the network process, as the desktop shell sets it.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, memory_limit);
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
  }
  if (document_viewer)
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // As in the shell: the switches have been read once GTK and the context exist, and the web
  // processes started later must not inherit them.
  render::withdraw_gl_switches();
  WebKitSettings* settings = webkit_settings_new();
  if (as_program) render::apply_compositing(settings);
  run.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                          settings, "user-content-manager", content, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  run.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The desktop shell's main window: 1440 x 900, optionally see-through like its window.
  gtk_window_set_default_size(GTK_WINDOW(run.window), 1440, 900);
  if (transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(run.window))) {
      gtk_widget_set_visual(run.window, visual);
      gtk_widget_set_app_paintable(run.window, TRUE);
    }
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(run.view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(run.window), GTK_WIDGET(run.view));
  gtk_widget_show(GTK_WIDGET(run.view));
  g_signal_connect(run.view, "load-changed", G_CALLBACK(on_load_changed), &run);
  listening_ms = *listening;
  window_built_ms = ms_since(started);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  webkit_web_view_load_uri(run.view, url.c_str());
  if (reveal == Reveal::Visible) show(run, 1.0);
  // A page that never paints must not hang the benchmark.
  g_timeout_add(
      static_cast<guint>(20000 + hold_ms),
      +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();

  if (hold_ms <= 0 || !run.first_paint) print_result(run);
  gtk_widget_destroy(run.window);
  stop_server(server);
  return run.first_paint ? 0 : 1;
}
