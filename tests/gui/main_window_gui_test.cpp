// The real program under Xvfb with a fixture server whose page reports what it sees and runs
// what the test hands it: the reveal sequence as the desktop log tells it, the theme seeding,
// the marker classes, links that leave the application, closing, quitting and a login launch
// that stays hidden until a second launch.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/app_process.h"
#include "support/page_control.h"
#include "support/server_fixture.h"
#include "support/temp_dir.h"
#include "support/window_manager.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kTitle = "Window Fixture";

int run_command(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool window_visible() {
  return run_command(std::string("xdotool search --onlyvisible --name '^") + kTitle +
                     "$' >/dev/null 2>&1") == 0;
}

// A close request from outside the program, through the window manager. It is asked again until
// it has taken the window under its management (on a busy machine that comes after the window
// is mapped): before that, wmctrl finds no client list or no such window.
bool close_from_outside() {
  return wait_until(
      [] { return run_command(std::string("wmctrl -c '") + kTitle + "' 2>/dev/null") == 0; }, 5s);
}

// 204 from the identity endpoint on `port`.
bool server_answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET /api/desktop/identity HTTP/1.0\r\n\r\n";
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[64] = {};
      ok = ::read(fd, buffer, sizeof buffer - 1) > 0 &&
           std::string(buffer).find(" 204 ") != std::string::npos;
    }
  }
  if (fd >= 0) ::close(fd);
  return ok;
}

class MainWindowGui : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home);
    fs::create_directories(control);
    fs::create_directories(fake_bin);
    write_file(fake_bin / "xdg-open",
               "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (control / "opened.txt").string() + "'\n");
    fs::permissions(fake_bin / "xdg-open", fs::perms::owner_all);
  }

  AppOptions options(std::vector<std::string> args = {}) {
    AppOptions o;
    o.args = std::move(args);
    o.executable = executable;
    o.env["VEMO_TEST_CONTROL"] = control.string();
    const char* path = std::getenv("PATH");
    o.env["PATH"] = fake_bin.string() + ":" + (path ? path : "/usr/bin:/bin");
    return o;
  }

  std::vector<json> reports() const { return page.reports(); }
  std::optional<json> wait_report(const std::string& event, size_t nth = 1,
                                  std::chrono::milliseconds timeout = 20s) const {
    return page.wait_report(event, nth, timeout);
  }
  void page_runs(const std::string& script) const { page.page_runs(script); }
  int server_port() const {
    auto server = wait_report("server");
    return server ? server->value("port", 0) : 0;
  }
  int server_pid() const {
    auto server = wait_report("server");
    return server ? server->value("pid", 0) : 0;
  }
  // The fixture's second server, another origin that records every request it gets.
  std::string other_origin() const {
    auto other = wait_report("other");
    return "http://127.0.0.1:" + std::to_string(other ? other->value("port", 0) : 0);
  }
  std::vector<std::string> other_requests() const {
    std::vector<std::string> paths;
    for (const auto& r : reports()) {
      if (r.is_object() && r.value("event", "") == "other-request") {
        paths.push_back(r.value("path", ""));
      }
    }
    return paths;
  }
  std::string window_id() const {
    FILE* found = ::popen(
        (std::string("xdotool search --onlyvisible --name '^") + kTitle + "$' 2>/dev/null").c_str(),
        "r");
    char line[64] = {};
    const bool read = found && std::fgets(line, sizeof line, found);
    if (found) ::pclose(found);
    std::string id = read ? line : "";
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
  }
  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(control / "opened.txt"));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  static size_t index_of(const std::vector<std::string>& messages, const std::string& prefix) {
    for (size_t i = 0; i < messages.size(); ++i) {
      if (messages[i].starts_with(prefix)) return i;
    }
    return messages.size();
  }
  static size_t count_of(const std::vector<std::string>& messages, const std::string& prefix) {
    size_t n = 0;
    for (const auto& m : messages) n += m.starts_with(prefix);
    return n;
  }
  void expect_clean_exit(AppProcess& app, int pid_of_server) {
    auto status = app.wait_exit(20s);
    ASSERT_TRUE(status) << "still running";
    ASSERT_TRUE(WIFEXITED(*status)) << app.output();
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(wait_until([&] { return !process_alive(pid_of_server); }, 10s))
        << "the server outlived the program";
  }

  TempDir root;
  fs::path home = root.path() / "home";
  fs::path control = root.path() / "control";
  PageControl page{control};
  fs::path fake_bin = root.path() / "fake-bin";
  fs::path executable = make_bundle_copy(root.path() / "bundle", "window-pages.cjs");
};

TEST_F(MainWindowGui, ReadyPageIsRevealedMaskedAndShownOncePainted) {
  write_file(control / "initial.js", "invoke('app_ready',{reason:'fixture'});");
  // Under Xvfb GL is software only: the program must choose a mode that paints within the mask
  // by itself, with no hint from the environment.
  AppOptions without_hint = options();
  without_hint.unset_env.emplace_back("WEBKIT_DISABLE_COMPOSITING_MODE");
  without_hint.unset_env.emplace_back("WEBKIT_FORCE_COMPOSITING_MODE");
  AppProcess app(home, without_hint);
  ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text() << app.output();
  const auto messages = app.log_messages();
  const size_t built = index_of(messages, "window built, hidden (+");
  const size_t started = index_of(messages, "page load started (+");
  const size_t revealed = index_of(messages, "main window revealed by ui ready (fixture) (+");
  const size_t shown = index_of(messages, "window shown after ");
  ASSERT_LT(built, messages.size()) << app.log_text();
  EXPECT_LT(built, started);
  EXPECT_LT(started, revealed);
  EXPECT_LT(revealed, shown) << app.log_text();
  ASSERT_LT(shown, messages.size()) << app.log_text();
  EXPECT_TRUE(messages[shown].ends_with("ms (painted)")) << messages[shown];
  EXPECT_TRUE(app.wait_for_log("page load finished (+"));
  EXPECT_TRUE(wait_until(window_visible, 5s));

  // The page saw the desktop marker and, with no vibrancy here, no vibrancy marker.
  auto load = wait_report("load");
  ASSERT_TRUE(load);
  const std::string classes = load->value("classes", "");
  EXPECT_NE(classes.find("native-desktop"), std::string::npos) << classes;
  EXPECT_EQ(classes.find("native-vibrancy"), std::string::npos) << classes;
  EXPECT_TRUE(load->value("bridge", false));

  if (const char* artifacts = std::getenv("VEMO_TEST_ARTIFACTS")) {
    run_command(std::string("import -window root '") + artifacts + "/main-window-shown.png'");
  }
  // Later fallbacks find the window revealed.
  std::this_thread::sleep_for(1800ms);
  EXPECT_EQ(count_of(app.log_messages(), "main window revealed by"), 1u);
  app.signal(SIGTERM);
  expect_clean_exit(app, server_pid());
}

TEST_F(MainWindowGui, SilentPageIsRevealedByTheLoadFallbackAndUnmaskedByTheTimeout) {
  // No animation frames: the paint report never comes.
  write_file(control / "initial.js", "window.requestAnimationFrame = function(){ return 0; };");
  AppProcess app(home, options());
  ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text() << app.output();
  const auto messages = app.log_messages();
  const size_t revealed = index_of(messages, "main window revealed by page-load fallback (+");
  ASSERT_LT(revealed, messages.size()) << app.log_text();
  EXPECT_LT(index_of(messages, "page load finished (+"), revealed);
  const std::string& shown = messages[index_of(messages, "window shown after ")];
  EXPECT_TRUE(shown.ends_with("ms (timed out)")) << shown;
  EXPECT_GE(std::stoi(shown.substr(std::string("window shown after ").size())), 300) << shown;
  EXPECT_TRUE(wait_until(window_visible, 5s));
}

TEST_F(MainWindowGui, LoginLaunchStaysHiddenAfterReadyUntilASecondLaunchShowsIt) {
  write_file(control / "initial.js",
             "invoke('app_ready',{reason:'login'}).then(function(){report({event:'ready'});});");
  AppProcess app(home, options({"--autostart"}));
  ASSERT_TRUE(wait_report("ready")) << app.log_text() << app.output();
  ASSERT_TRUE(app.wait_for_log("page load finished"));
  std::this_thread::sleep_for(2500ms);  // past the page-load fallback
  EXPECT_EQ(count_of(app.log_messages(), "main window revealed by"), 0u) << app.log_text();
  EXPECT_FALSE(window_visible());

  AppProcess second(home, options());
  auto status = second.wait_exit(20s);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text();
  EXPECT_TRUE(wait_until(window_visible, 5s));
  EXPECT_EQ(count_of(app.log_messages(), "startup v"), 1u);  // the second never got that far
}

TEST_F(MainWindowGui, StoredThemeSeedsThePageUnlessThePageHasItsOwn) {
  struct Case {
    const char* prefs;
    bool page_says_light;
    bool dark_class;
    const char* color_scheme;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {R"({"theme": "dark"})", false, true, "dark", "dark"},
      {R"({"theme": "light"})", false, false, "light", "light"},
      {R"({"theme": "dark"})", true, false, "light", "light"},
      {R"({"theme": "Dark"})", false, false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prefs) + (c.page_says_light ? " + page light" : ""));
    const fs::path case_home = root.path() / ("home-" + std::to_string(&c - cases));
    fs::create_directories(case_home);
    write_file(case_home / ".local/share/app.vemo.agent/ui-prefs.json", c.prefs);
    fs::remove(control / "reports.jsonl");
    AppProcess app(case_home, options());
    auto load = wait_report("load");
    ASSERT_TRUE(load) << app.log_text() << app.output();
    if (c.page_says_light) {
      page_runs("localStorage.setItem('vemo-theme','light'); location.reload();");
      load = wait_report("load", 2);
      ASSERT_TRUE(load) << app.log_text();
    }
    const std::string classes = load->value("classes", "");
    EXPECT_EQ(classes.find("dark") != std::string::npos, c.dark_class) << classes;
    EXPECT_EQ(load->value("colorScheme", "?"), c.color_scheme);
    if (c.stored) {
      EXPECT_EQ((*load)["stored"], *c.stored);
    } else {
      EXPECT_TRUE((*load)["stored"].is_null()) << *load;
    }
    app.signal(SIGTERM);
    app.wait_exit();
  }
}

TEST_F(MainWindowGui, OtherOriginsGoToTheSystemOpenerWhileThePageStays) {
  write_file(control / "initial.js", "invoke('app_ready',{reason:'links'});");
  AppProcess app(home, options());
  ASSERT_TRUE(wait_report("load")) << app.output();
  const int port = server_port();
  ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text();
  const std::string here = "http://127.0.0.1:" + std::to_string(port) + "/";
  const std::string localhost = "http://localhost:" + std::to_string(port) + "/elsewhere";
  const std::string other_port = "http://127.0.0.1:" + std::to_string(port + 1) + "/";
  page_runs("follow('" + localhost + "'); follow('" + other_port +
            "'); follow('mailto:team@example.com');"
            "var f=document.createElement('iframe'); f.src='http://localhost:" +
            std::to_string(port) +
            "/frame'; document.body.appendChild(f);"
            "setTimeout(function(){report({event:'still-here'});}, 1500);");
  auto still = wait_report("still-here");
  ASSERT_TRUE(still) << app.log_text();
  EXPECT_EQ(still->value("href", ""), here);
  // A frame of another origin is not a navigation of the window: it loads.
  EXPECT_TRUE(wait_report("frame", 1, 5s));
  EXPECT_TRUE(wait_until([&] { return opened().size() >= 3; }, 5s));
  auto seen = opened();
  std::sort(seen.begin(), seen.end());
  std::vector<std::string> expected{localhost, other_port, "mailto:team@example.com"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);

  // A new window, even of the main origin, goes to the opener too (a real click: pages may not
  // open windows on their own).
  page_runs(
      "var a=document.createElement('a'); a.href='/popup'; a.target='_blank'; a.textContent='x';"
      "a.style='position:fixed;left:0;top:0;width:100%;height:100%;display:block';"
      "document.body.appendChild(a); report({event:'popup-link'});");
  ASSERT_TRUE(wait_report("popup-link"));
  run_command(std::string("xdotool search --onlyvisible --name '^") + kTitle +
              "$' mousemove --window %1 300 300 click 1 >/dev/null 2>&1");
  EXPECT_TRUE(wait_until([&] { return opened().size() >= 4; }, 5s)) << app.log_text();
  if (opened().size() >= 4) {
    EXPECT_EQ(opened()[3], here + "popup");
  }

  // about:blank loads inside the window.
  page_runs("follow('about:blank');");
  EXPECT_TRUE(
      wait_until([&] { return count_of(app.log_messages(), "page load finished") >= 2; }, 5s))
      << app.log_text();
  EXPECT_EQ(opened().size(), 4u);
}

TEST_F(MainWindowGui, CloseHidesWhileTheServerAnswersUntilCloseQuits) {
  WindowManager wm;
  write_file(control / "initial.js", "invoke('app_ready',{reason:'close'});");
  AppProcess app(home, options());
  ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text() << app.output();
  const int port = server_port();
  const int pid = server_pid();
  ASSERT_TRUE(wait_until(window_visible, 5s));

  ASSERT_TRUE(close_from_outside());
  EXPECT_TRUE(wait_until([] { return !window_visible(); }, 5s));
  EXPECT_FALSE(app.wait_exit(1s));
  EXPECT_TRUE(server_answers(port));

  // Another launch brings it back; after "set_close_quits" a close ends everything.
  {
    AppProcess second(home, options());
    second.wait_exit(20s);
  }
  EXPECT_TRUE(wait_until(window_visible, 5s)) << app.log_text();
  page_runs(
      "invoke('set_close_quits',{quit:true}).then(function(r){report({event:'quits',r:r});});");
  ASSERT_TRUE(wait_report("quits")) << app.log_text();
  ASSERT_TRUE(close_from_outside());
  expect_clean_exit(app, pid);
  EXPECT_EQ(app.log_messages().back(), "exit");
}

TEST_F(MainWindowGui, QuitCommandEndsTheProgramAndItsServer) {
  write_file(control / "initial.js", "invoke('app_ready',{reason:'quit'});");
  AppProcess app(home, options());
  ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text() << app.output();
  const int pid = server_pid();
  page_runs("invoke('quit_app');");
  expect_clean_exit(app, pid);
}

TEST_F(MainWindowGui, ScriptNavigationsAndNewWindowsReachTheOpenerWithoutARequest) {
  write_file(control / "initial.js", "invoke('app_ready',{reason:'script'});");
  AppProcess app(home, options());
  ASSERT_TRUE(wait_report("load")) << app.output();
  const std::string here = "http://127.0.0.1:" + std::to_string(server_port()) + "/";
  const std::string other = other_origin();
  ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text();

  // A frame of the other origin loads (its requests are the only ones the other server sees);
  // then, without any click, the window is sent away twice, once to a port nobody listens on,
  // and asks for new windows twice.
  const std::string nobody = "http://127.0.0.1:45999/x";
  page_runs("var f=document.createElement('iframe'); f.src='" + other +
            "/frame'; document.body.appendChild(f);");
  ASSERT_TRUE(wait_report("frame", 1, 10s)) << app.log_text();
  page_runs("location.href='" + other + "/away';");
  ASSERT_TRUE(wait_until([&] { return !opened().empty(); }, 10s)) << app.log_text();
  page_runs("location.assign('" + nobody + "');");
  ASSERT_TRUE(wait_until([&] { return opened().size() >= 2; }, 10s)) << app.log_text();
  page_runs("window.open('" + other +
            "/opened');"
            "var a=document.createElement('a'); a.href='/blank'; a.target='_blank';"
            "document.body.appendChild(a); a.click();"
            "report({event:'still-here', title: document.title});");
  auto still = wait_report("still-here");
  ASSERT_TRUE(still) << app.log_text();
  EXPECT_EQ(still->value("href", ""), here);
  EXPECT_EQ(still->value("title", ""), kTitle);
  ASSERT_TRUE(wait_until([&] { return opened().size() >= 4; }, 10s)) << app.log_text();
  auto seen = opened();
  std::sort(seen.begin(), seen.end());
  std::vector<std::string> expected{other + "/away", nobody, other + "/opened", here + "blank"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
  // Each decision was taken before anything was asked of the target.
  EXPECT_EQ(other_requests(), (std::vector<std::string>{"/frame", "/report"}));
  EXPECT_TRUE(window_visible());
  EXPECT_EQ(count_of(app.log_messages(), "page load started"), 1u) << app.log_text();
}

TEST_F(MainWindowGui, KeysReachThePageFirstAndTheMenuGetsWhatThePageLeaves) {
  // The page keeps Ctrl+C, Ctrl+A, Ctrl+N and Ctrl+H for itself and leaves Ctrl+M and Ctrl+comma.
  write_file(control / "initial.js",
             "document.addEventListener('keydown', function(e){"
             "  if (!e.ctrlKey || e.key.length !== 1) return;"
             "  var own = 'canh'.indexOf(e.key) >= 0;"
             "  if (own) e.preventDefault();"
             "  report({event:'key', key:e.key});"
             "});"
             "window.vemoDesktop.listen('vemo-agent-menu-action', function(e){"
             "  report({event:'menu', id:e.payload});"
             "}).then(function(){ return invoke('app_ready',{reason:'keys'}); });");
  AppProcess app(home, options());
  ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text() << app.output();
  const std::string id = window_id();
  ASSERT_FALSE(id.empty());
  run_command("xdotool windowfocus --sync " + id);
  ASSERT_EQ(run_command("xdotool key --delay 80 ctrl+c ctrl+a ctrl+n ctrl+m ctrl+comma ctrl+h"), 0);
  auto all_of = [&](const std::string& event, const std::string& member) {
    std::vector<std::string> values;
    for (const auto& r : reports()) {
      if (r.is_object() && r.value("event", "") == event) values.push_back(r.value(member, ""));
    }
    std::sort(values.begin(), values.end());
    return values;
  };
  ASSERT_TRUE(wait_until([&] { return all_of("key", "key").size() >= 6; }, 10s)) << app.log_text();
  EXPECT_EQ(all_of("key", "key"), (std::vector<std::string>{",", "a", "c", "h", "m", "n"}));
  ASSERT_TRUE(wait_until([&] { return all_of("menu", "id").size() >= 2; }, 10s));
  // Ctrl+M is Model Settings here (the program's own item keeps its key over Minimize).
  EXPECT_EQ(all_of("menu", "id"),
            (std::vector<std::string>{"settings-general", "settings-models"}));
  // What the page kept stayed with it: no New Session, and Ctrl+H hid nothing.
  page_runs("report({event:'keys-done'});");
  ASSERT_TRUE(wait_report("keys-done"));
  EXPECT_EQ(all_of("menu", "id").size(), 2u);
  EXPECT_TRUE(window_visible());
}

TEST_F(MainWindowGui, MenuBarIsOpaqueAndAnUntitledPageLeavesTheProductName) {
  write_file(control / "initial.js", "invoke('app_ready',{reason:'bar'});");
  AppProcess app(home, options());
  ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text() << app.output();
  const std::string id = window_id();
  ASSERT_FALSE(id.empty());
  // What the screen shows in the menu bar's corner (no compositor here: a see-through bar would
  // be black, as the desktop behind it never gets drawn).
  std::string pixel_command;
  std::string pixel;
  long red = -1, green = -1, blue = -1;
  auto read_pixel = [&] {
    const std::string geometry = command_output("xdotool getwindowgeometry --shell " + id);
    auto field = [&](const std::string& name) {
      const size_t at = geometry.find(name + "=");
      return at == std::string::npos ? 0 : std::stoi(geometry.substr(at + name.size() + 1));
    };
    pixel_command = "import -window root -crop 1x1+" + std::to_string(field("X") + 3) + "+" +
                    std::to_string(field("Y") + 3) + " txt:- 2>/dev/null";
    pixel = command_output(pixel_command);
    // "0,0: (r,g,b) ...", in 8 or 16 bits a channel.
    const size_t open = pixel.find('(');
    return open != std::string::npos &&
           std::sscanf(pixel.c_str() + open, "(%ld,%ld,%ld)", &red, &green, &blue) == 3;
  };
  // The window is mapped a moment before its first paint (long under ASan on a loaded machine);
  // a see-through bar stays black however long one waits.
  wait_until([&] { return read_pixel() && std::max({red, green, blue}) > 0; }, 5s);
  ASSERT_TRUE(read_pixel()) << pixel_command << "\n" << pixel;
  // The theme's window background is a grey, light or dark; not black, nor the page's blue.
  const long brightest = std::max({red, green, blue});
  const long darkest = std::min({red, green, blue});
  EXPECT_GT(brightest, 0) << pixel;
  EXPECT_LE(brightest - darkest, brightest / 8) << pixel;

  page_runs("location.href='/untitled';");
  ASSERT_TRUE(wait_report("untitled")) << app.log_text();
  EXPECT_TRUE(wait_until(
      [] {
        return run_command("xdotool search --onlyvisible --name '^Vemo Agent$' >/dev/null 2>&1") ==
               0;
      },
      5s));
}

TEST_F(MainWindowGui, MinimizedWindowComesBackOnASecondLaunch) {
  WindowManager wm;
  write_file(control / "initial.js", "invoke('app_ready',{reason:'minimize'});");
  AppProcess app(home, options());
  ASSERT_TRUE(app.wait_for_log("window shown after")) << app.log_text() << app.output();
  ASSERT_TRUE(wait_until(window_visible, 5s));
  const std::string id = window_id();
  ASSERT_FALSE(id.empty());
  run_command("xdotool windowminimize --sync " + id);
  ASSERT_TRUE(wait_until([] { return !window_visible(); }, 5s));

  AppProcess second(home, options());
  auto status = second.wait_exit(20s);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_TRUE(wait_until(window_visible, 5s)) << app.log_text();
  // It came back the way a hidden window does: masked until painted.
  EXPECT_TRUE(
      wait_until([&] { return count_of(app.log_messages(), "window shown after") == 2; }, 5s))
      << app.log_text();
}

}  // namespace
}  // namespace vemo::test
