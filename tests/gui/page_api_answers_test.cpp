// The page API's TypeScript declarations against the running program: the real program's page
// calls most of the granted commands (those that neither start another program nor wait for the
// user), each with arguments as a page would write them, and every call must succeed; then each
// call is written out as `answer(command, args, result)` and compiled with the declarations, so
// arguments the declarations refuse, results they do not describe, and members of a result that
// they lack or that the result lacks all fail the test, naming the command.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>

#include "base/glib_ptr.h"
#include "support/crafted_image.h"
#include "support/notification_server.h"
#include "support/page_program.h"
#include "support/window_manager.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Encodes raw bytes as base64 text, the form plugin:image|from_bytes is given here; the GLib
// string is copied into the returned std::string while its holder is still in scope.
std::string base64(const std::string& bytes) {
  base::GCharPtr text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return text.get();
}

// Every call the page made and what it answered, in order.
class Answers {
 public:
  // Holds a reference only, so the PageProgram must outlive this object and every call made
  // through it.
  explicit Answers(PageProgram& program) : program_(program) {}

  // The command's result; a failed call fails the test (and answers null).
  json ok(const std::string& command, const json& args = json::object()) {
    // The call is sent first and its id kept, so the reply can be matched while this thread keeps
    // running its own events.
    const int id = program_.call_async(command, args);
    std::optional<json> reply;
    // The stand-in notification server answers from this thread's main context.
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    // Alternates between running pending events and a short wait for the reply, for at most 20 s
    // in all. A notification command whose server answers only from this thread's context would
    // otherwise never be answered and would run out the full 20 s.
    while (!reply && std::chrono::steady_clock::now() < give_up) {
      // g_main_context_iteration with FALSE never blocks and returns true while it dispatched
      // something, so the empty body drains every ready event before the next wait.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      // Each wait lasts at most 20 ms, so a reply is picked up within about one round after it
      // arrives, and 20 s allows roughly a thousand rounds.
      reply = program_.wait_reply(id, 20ms);
    }
    // An error reply (no "ok" member) and a missing reply both fail the test but let it go on;
    // returning null makes later calls that use this result send null in its place.
    if (!reply || !reply->contains("ok")) {
      ADD_FAILURE() << command << " " << args.dump() << ": "
                    << (reply ? reply->dump() : "no reply");
      return nullptr;
    }
    // Only successful calls are recorded, with the arguments as sent, so the TypeScript check
    // covers exactly the calls that answered.
    calls_.push_back({command, args, (*reply)["ok"]});
    return (*reply)["ok"];
  }

  // Each call as a line the declarations must accept.
  std::string typescript() const {
    // VEMO_SOURCE_DIR is pasted into the literal at compile time, so it must expand to a string
    // literal; the reference directive brings in the declarations without any import.
    std::string text =
        "/// <reference path=\"" VEMO_SOURCE_DIR "/docs/api/vemo-desktop.d.ts\" />\n";
    // C is inferred from the command's string literal, so both the arguments and the result are
    // checked against that command's own types, and a mismatch is reported on that command's call.
    text +=
        "declare function answer<C extends VemoDesktop.CommandName>(command: C, "
        "args: VemoDesktop.CommandArgs<C>, result: VemoDesktop.CommandResult<C>): void;\n";
    // Calls are written in the order they were made, one statement each.
    for (const auto& call : calls_) {
      // Dumping the command as JSON yields a quoted and escaped string literal, and JSON objects,
      // arrays and null are also valid TypeScript literals, so for example the dirname call
      // becomes answer("plugin:path|dirname", {"path":"/a/b.txt"}, result).
      text += "answer(" + json(call.command).dump() + ", " + call.args.dump() + ", " +
              call.result.dump() + ");\n";
    }
    return text;
  }

 private:
  // One recorded call: the command name, the arguments exactly as sent, and the reply's "ok"
  // value.
  struct Call {
    std::string command;
    json args;
    json result;
  };
  PageProgram& program_;
  std::vector<Call> calls_;
};

// tsc's verdict on `source`: empty when it compiles.
std::string compile_errors(const fs::path& folder, const std::string& source) {
  // The compiler is expected under docs/api; when it is absent, a message is returned instead of
  // an empty string, so the test fails with a hint rather than passing unchecked.
  const fs::path tsc = VEMO_SOURCE_DIR "/docs/api/node_modules/typescript/bin/tsc";
  if (!fs::exists(tsc)) return "no TypeScript compiler at " + tsc.string() + ": run scripts/setup";
  // The temporary stream is flushed and closed at the end of this statement, before tsc reads the
  // file.
  std::ofstream(folder / "answers.ts") << source;
  // strict makes null and missing members count as errors; noEmit only checks types; an empty
  // types list keeps installed @types packages out; and files limits the check to answers.ts and
  // what it references.
  std::ofstream(folder / "tsconfig.json") << json{{"compilerOptions",
                                                   {{"strict", true},
                                                    {"noEmit", true},
                                                    {"target", "ES2020"},
                                                    {"lib", {"ES2020", "DOM"}},
                                                    {"types", json::array()}}},
                                                  {"files", {"answers.ts"}}};
  // Merges stderr into the output and appends the exit status, because only text comes back; the
  // single quotes keep paths with spaces whole.
  const std::string output = command_output("node '" + tsc.string() + "' -p '" + folder.string() +
                                            "' 2>&1; echo \"tsc exit $?\"");
  // On failure the whole compiler output is returned, so each error appears with its location in
  // answers.ts.
  return output.ends_with("tsc exit 0\n") ? "" : output;
}

// Calls the commands group by group, then compiles every recorded call against the declarations
// once at the end.
TEST(PageApiAnswers, MatchTheDeclarations) {
  // The session bus, the notification server and the window manager are set up before the program
  // starts, so the notification and window commands have something to talk to.
  PrivateSessionBus bus;
  FakeNotificationServer notifications(bus.address());
  WindowManager wm;
  ASSERT_TRUE(wm.running()) << wm.what();
  PageProgram program;
  ASSERT_TRUE(program.started()) << program.app().output();
  Answers page(program);
  const fs::path home = program.home();
  // The PNG and the text file go into the program's home, where from_path, tray set_icon and
  // list_apps_for_file are pointed.
  const std::string png = png_2x1();
  std::ofstream(home / "dot.png", std::ios::binary) << png;
  std::ofstream(home / "notes.txt") << "notes\n";
  // Two pixels of four RGBA bytes each, matching the width 2 and height 1 used with them.
  const json pixels = json::array({255, 0, 0, 255, 0, 0, 255, 128});

  // The program's own commands.
  page.ok("get_desktop_api_token");
  page.ok("app_ready", {{"reason", "answers"}});
  page.ok("window_painted");
  page.ok("show_main_window_cmd");
  page.ok("set_ui_theme", {{"theme", "dark"}});
  page.ok("set_ui_theme", {{"theme", "light"}});
  page.ok("set_close_quits", {{"quit", false}});
  page.ok("list_apps_for_file", {{"path", (home / "notes.txt").string()}});
  page.ok("clear_app_cache");

  // app and event
  for (const char* c : {"name", "version", "identifier", "host_version", "bundle_type",
                        "supports_multiple_windows"}) {
    page.ok(std::string("plugin:app|") + c);
  }
  // The id this call returns is passed straight to remove_listener.
  const json listener = page.ok("plugin:app|register_listener", {{"event", "reopen"}});
  page.ok("plugin:app|remove_listener", {{"id", listener}});
  // 901 is just a handler id, and unlisten below gives the same value back.
  page.ok("plugin:event|listen", {{"event", "answers"}, {"handler", 901}});
  page.ok("plugin:event|emit", {{"event", "answers"}, {"payload", {{"n", 1}}}});
  page.ok("plugin:event|emit_to", {{"event", "answers"}, {"target", "main"}});
  // The second emit_to uses the object form of target and an explicit null payload, so both
  // argument shapes are checked against the declarations.
  page.ok("plugin:event|emit_to",
          {{"event", "answers"}, {"target", {{"kind", "Any"}}}, {"payload", nullptr}});
  page.ok("plugin:event|unlisten", {{"event", "answers"}, {"eventId", 901}});

  // image and resources
  const json made = page.ok("plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 1}});
  page.ok("plugin:image|from_bytes", {{"bytes", base64(png)}});
  const json file = page.ok("plugin:image|from_path", {{"path", (home / "dot.png").string()}});
  page.ok("plugin:image|rgba", {{"rid", file}});
  page.ok("plugin:image|size", {{"rid", made}});
  page.ok("plugin:resources|close", {{"rid", made}});

  // path
  page.ok("plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}});
  page.ok("plugin:path|dirname", {{"path", "/a/b.txt"}});
  page.ok("plugin:path|extname", {{"path", "/a/b.txt"}});
  page.ok("plugin:path|is_absolute", {{"path", "a"}});
  page.ok("plugin:path|join", {{"paths", {"/a", "b"}}});
  page.ok("plugin:path|normalize", {{"path", "/a/./b/.."}});
  page.ok("plugin:path|resolve", {{"paths", {"/a", "b"}}});
  page.ok("plugin:path|resolve_directory", {{"directory", "AppLog"}, {"path", "desktop.log"}});

  // menu
  // Inline entries of every form: kind told from the options, and named.
  const json file_entries =
      json::array({{{"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}},
                   {{"item", "Separator"}},
                   {{"kind", "Predefined"}, {"item", "Quit"}}});
  const json bar = page.ok(
      "plugin:menu|new",
      {{"kind", "Menu"},
       {"options",
        {{"id", "bar"}, {"items", json::array({{{"text", "File"}, {"items", file_entries}}})}}}});
  const json check = page.ok("plugin:menu|new", {{"kind", "CheckMenuItem"},
                                                 {"options", {{"id", "wrap"}, {"checked", true}}}});
  const json icon_item = page.ok(
      "plugin:menu|new",
      {{"kind", "IconMenuItem"},
       {"options", {{"text", "Dot"}, {"icon", {{"rgba", pixels}, {"width", 2}, {"height", 1}}}}}});
  const json submenu =
      page.ok("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "View"}}}});
  page.ok("plugin:menu|new", {{"kind", "Predefined"}, {"options", {{"item", "Copy"}}}});
  // open sits inside the File submenu of bar, so this lookup finds a nested entry by id; its rid
  // is used by the text, enabled and accelerator calls.
  const json open_item = page.ok("plugin:menu|get", {{"rid", bar["rid"]}, {"id", "open"}});
  page.ok("plugin:menu|append", {{"rid", submenu["rid"]}, {"items", check["rid"]}});
  // Here items is given as [rid, kind] pairs, another form the declarations must allow.
  page.ok("plugin:menu|prepend",
          {{"rid", submenu["rid"]},
           {"kind", "Submenu"},
           {"items", json::array({json::array({icon_item["rid"], "IconMenuItem"})})}});
  // Inserts Later at position 1, and remove_at removes that position again; position 99 lies
  // beyond the items, but the call must still answer ok.
  page.ok("plugin:menu|insert",
          {{"rid", bar["rid"]},
           {"items", json::array({{{"kind", "MenuItem"}, {"text", "Later"}}})},
           {"position", 1}});
  page.ok("plugin:menu|append", {{"rid", bar["rid"]}, {"items", json::array({submenu["rid"]})}});
  page.ok("plugin:menu|items", {{"rid", bar["rid"]}});
  page.ok("plugin:menu|remove_at", {{"rid", bar["rid"]}, {"position", 1}});
  page.ok("plugin:menu|remove_at", {{"rid", bar["rid"]}, {"position", 99}});
  page.ok("plugin:menu|remove", {{"rid", submenu["rid"]}, {"item", icon_item["rid"]}});
  page.ok("plugin:menu|text", {{"rid", open_item["rid"]}});
  page.ok("plugin:menu|set_text", {{"rid", open_item["rid"]}, {"text", "Open…"}});
  page.ok("plugin:menu|is_enabled", {{"rid", open_item["rid"]}});
  page.ok("plugin:menu|set_enabled", {{"rid", open_item["rid"]}, {"enabled", false}});
  page.ok("plugin:menu|is_checked", {{"rid", check["rid"]}});
  page.ok("plugin:menu|set_checked", {{"rid", check["rid"]}, {"checked", false}});
  page.ok("plugin:menu|set_accelerator", {{"rid", open_item["rid"]}, {"accelerator", nullptr}});
  page.ok("plugin:menu|set_icon", {{"rid", icon_item["rid"]}, {"icon", nullptr}});
  const json defaults = page.ok("plugin:menu|create_default");
  page.ok("plugin:menu|set_as_app_menu", {{"rid", bar["rid"]}});
  page.ok("plugin:menu|set_as_window_menu", {{"rid", defaults["rid"]}, {"window", "main"}});

  // tray
  const json tray =
      page.ok("plugin:tray|new", {{"options",
                                   {{"id", "answers"},
                                    {"tooltip", "Answers"},
                                    {"menu", submenu["rid"]},
                                    {"icon", {{"rgba", pixels}, {"width", 2}, {"height", 1}}}}}});
  page.ok("plugin:tray|get_by_id", {{"id", "answers"}});
  // An id that names no tray must still answer ok, so its empty answer is also checked against the
  // declared result.
  page.ok("plugin:tray|get_by_id", {{"id", "none"}});
  page.ok("plugin:tray|set_icon", {{"rid", tray["rid"]}, {"icon", (home / "dot.png").string()}});
  page.ok("plugin:tray|set_icon_as_template", {{"rid", tray["rid"]}, {"asTemplate", false}});
  page.ok("plugin:tray|set_icon_with_as_template",
          {{"rid", tray["rid"]}, {"icon", nullptr}, {"asTemplate", false}});
  page.ok("plugin:tray|set_menu", {{"rid", tray["rid"]}, {"menu", nullptr}});
  page.ok("plugin:tray|set_show_menu_on_left_click", {{"rid", tray["rid"]}, {"onLeft", false}});
  page.ok("plugin:tray|set_temp_dir_path", {{"rid", tray["rid"]}, {"path", "/tmp"}});
  page.ok("plugin:tray|set_title", {{"rid", tray["rid"]}, {"title", nullptr}});
  page.ok("plugin:tray|set_tooltip", {{"rid", tray["rid"]}, {"tooltip", "Still answers"}});
  page.ok("plugin:tray|set_visible", {{"rid", tray["rid"]}, {"visible", false}});
  page.ok("plugin:tray|remove_by_id", {{"id", "answers"}});

  // webview and window
  page.ok("plugin:webview|get_all_webviews");
  page.ok("plugin:webview|webview_position");
  page.ok("plugin:webview|webview_size", {{"label", "main"}});
  for (const char* c :
       {"get_all_windows", "available_monitors", "primary_monitor", "current_monitor",
        "cursor_position", "inner_position",     "outer_position",  "inner_size",
        "outer_size",      "scale_factor",       "is_maximized",    "is_minimized",
        "is_visible",      "is_focused",         "is_decorated",    "is_resizable",
        "is_maximizable",  "is_minimizable",     "is_closable",     "is_always_on_top",
        "is_fullscreen",   "is_enabled",         "title",           "theme"}) {
    page.ok(std::string("plugin:window|") + c);
  }
  page.ok("plugin:window|monitor_from_point", {{"x", 10}, {"y", 10}});
  page.ok("plugin:window|monitor_from_point", {{"label", "main"}, {"x", -5}, {"y", 0}});
  // Toggled twice, so the window ends up in its starting state.
  page.ok("plugin:window|toggle_maximize");
  page.ok("plugin:window|toggle_maximize");
  page.ok("plugin:window|internal_toggle_maximize", {{"label", "main"}});
  page.ok("plugin:window|minimize");
  // set_close_quits was given false above, and every later call must still be answered, so this
  // close has to leave the program running; the next call shows the window again.
  page.ok("plugin:window|close");
  page.ok("show_main_window_cmd");

  // notification, with a notification server on the session bus
  for (const char* c :
       {"is_permission_granted", "request_permission", "permission_state", "check_permissions"}) {
    page.ok(std::string("plugin:notification|") + c);
  }
  page.ok("plugin:notification|create_channel",
          {{"id", "builds"}, {"name", "Builds"}, {"importance", 4}, {"sound", "bell"}});
  page.ok("plugin:notification|list_channels");
  page.ok("plugin:notification|register_action_types",
          {{"types",
            json::array({{{"id", "reply"},
                          {"actions", json::array({{{"id", "open"}, {"title", "Open"}}})}}})}});
  const json closed = page.ok("plugin:notification|register_listener", {{"event", "closed"}});
  const json shown = page.ok("plugin:notification|notify", {{"title", "Done"},
                                                            {"body", "Built"},
                                                            {"icon", "dialog-information"},
                                                            {"tag", "build"},
                                                            {"urgency", "critical"},
                                                            {"silent", true},
                                                            {"channelId", "builds"},
                                                            {"actionTypeId", "reply"}});
  page.ok("plugin:notification|show", {{"title", "Plain"}});
  // Milliseconds since the epoch plus one hour, so the batch holds one notification scheduled in
  // the future and one to show now.
  const auto later =
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(1))
          .count();
  page.ok("plugin:notification|batch",
          {{"notifications",
            json::array({{{"title", "Later"}, {"schedule", {{"at", later}}}},
                         {{"title", "Now"},
                          {"actions", json::array({{{"id", "ok"}, {"title", "OK"}}})}}})}});
  page.ok("plugin:notification|get_active");
  page.ok("plugin:notification|get_pending");
  page.ok("plugin:notification|cancel");
  // shown is the value notify answered above, passed back as the id to remove.
  page.ok("plugin:notification|remove_active", {{"ids", json::array({shown})}});
  page.ok("plugin:notification|remove_listener", {{"id", closed}});
  page.ok("plugin:notification|delete_channel", {{"id", "builds"}});

  // autostart and the clipboard
  page.ok("plugin:autostart|enable");
  page.ok("plugin:autostart|is_enabled");
  page.ok("plugin:autostart|disable");
  page.ok("plugin:clipboard-manager|write_text", {{"text", "answers"}});
  page.ok("plugin:clipboard-manager|read_text");

  // The answers.ts and tsconfig.json files are written into this scratch folder.
  TempDir scratch("vemo-answers");
  const std::string source = page.typescript();
  const std::string errors = compile_errors(scratch.path(), source);
  // The generated source is printed on failure, so each compiler error can be matched to its
  // answer(...) call.
  EXPECT_EQ(errors, "") << source;
}

}  // namespace
}  // namespace vemo::test
