// The notification service as the page calls it, on the headless host, against a stand-in
// notification server on a private session bus (a real dbus-daemon).
#include <gtest/gtest.h>

#include <chrono>

#include "host/bridge_script.h"
#include "services/notification.h"
#include "support/app_process.h"
#include "support/headless.h"
#include "support/notification_server.h"
#include "support/temp_dir.h"

namespace vemo::services {
namespace {

using nlohmann::json;
using test::FakeNotificationServer;
// The address every window is opened at, and the page each invoke says it comes from.
constexpr const char* kPage = "http://127.0.0.1:38471/";

// Wall-clock milliseconds since 1970, the same scale `schedule.at` takes. The scheduled cases add
// small offsets to it, such as 300 or 50 ms.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Each test gets its own private bus, home folder and application. SetUp starts the service with
// default settings. A test that needs other settings resets `app` and calls start again.
class Notifications : public ::testing::Test {
 protected:
  // The bus first: it outlives the application and every connection to it.
  test::PrivateSessionBus bus;
  // The headless application's home folder.
  test::TempDir home;
  // Reset in TearDown, so the application and its bus connections go before the bus is destroyed.
  std::unique_ptr<host::headless::HeadlessApp> app;

  // Registers the service with `settings`, then opens two windows at kPage. "main" is the one that
  // listens; "other" is there to show that events reach only a listening window. The ASSERTs
  // return from start early, leaving the test to fail.
  void start(NotificationSettings settings = {}) {
    host::Builder builder;
    ASSERT_TRUE(register_notification(builder, settings));
    app = test::make_headless_app(home.path(), std::move(builder));
    for (const char* label : {"main", "other"}) {
      host::WindowOptions options;
      options.url = kPage;
      options.label = label;
      ASSERT_TRUE(app->create_window(options));
    }
  }
  void SetUp() override { start(); }
  void TearDown() override { app.reset(); }

  // Sends "plugin:notification|<command>" from `window`, with a 15000 limit on the reply.
  host::Reply call(const std::string& command, json args = json::object(),
                   const std::string& window = "main") {
    return app->page_invoke(window, kPage, "plugin:notification|" + command, std::move(args),
                            15000);
  }
  // Expects success but still returns the value on failure, so the test goes on and reports every
  // mismatch.
  json ok(const std::string& command, json args = json::object()) {
    auto reply = call(command, std::move(args));
    EXPECT_TRUE(reply.ok) << command << ": " << reply.value.dump();
    return reply.value;
  }
  // Expects failure. A string error is returned as it is; any other value is returned as its JSON
  // dump, so a comparison with the expected text fails visibly instead of throwing.
  std::string error(const std::string& command, json args = json::object()) {
    auto reply = call(command, std::move(args));
    EXPECT_FALSE(reply.ok) << command << " succeeded: " << reply.value.dump();
    return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
  }
  // The page listens to both events, the way the page script does.
  void listen(const std::string& window = "main") {
    // Handler ids 1 and 2 go to "notification-action" and "notification-closed", in that order,
    // through the post-increment.
    int handler = 1;
    for (const char* event : {"notification-action", "notification-closed"}) {
      ASSERT_TRUE(app->page_invoke(window, kPage, "plugin:event|listen",
                                   {{"event", event}, {"handler", handler++}})
                      .ok);
    }
    // Two steps are needed: the page-side event listener, and the service-side listener that
    // decides whether a click is forwarded at all. The next test removes service listeners to stop
    // clicks.
    for (const char* kind : {"action", "closed"}) {
      EXPECT_TRUE(call("register_listener", {{"event", kind}}, window).ok);
    }
  }
  // A delivered event shows up as a script the headless window evaluated, so tests compare whole
  // script texts.
  const std::vector<std::string>& events(const std::string& window = "main") const {
    return app->headless_window(window)->evaluated_scripts();
  }
  // The exact script the bridge would evaluate for this event. Counting equal strings therefore
  // counts deliveries.
  static std::string event(std::string_view name, const json& payload) {
    return host::bridge::event_script(name, payload);
  }
  // Runs the application's loop until the event's script appears in "main", for up to 10000; it
  // never looks at other windows.
  bool wait_for_event(std::string_view name, const json& payload) {
    const std::string wanted = event(name, payload);
    return app->iterate_until([&] { return std::ranges::count(events(), wanted) > 0; }, 10000);
  }
};

// What Notify carries, for a server that reads markup and for one that does not.
TEST_F(Notifications, NotifyReachesTheServerWithTitleBodyActionsAndHints) {
  // The capabilities the fake server advertises, and the body it should receive. With
  // "body-markup", &, < and " reach it escaped; without it, the page's text goes unchanged.
  struct Case {
    std::vector<std::string> capabilities;
    std::string body;
  };
  for (const Case& c : {Case{{"actions", "body", "body-markup"},
                             "&lt;img src=&quot;file:///etc/"
                             "passwd&quot;&gt; &amp; more"},
                        Case{{"actions", "body"}, "<img src=\"file:///etc/passwd\"> & more"}}) {
    // Both cases run in one fixture, so the trace tells them apart by the expected body.
    SCOPED_TRACE(c.body);
    // Made afresh for each case and destroyed at the end of the iteration.
    FakeNotificationServer server(bus.address(), {.capabilities = c.capabilities});
    const json id = ok("notify", {{"title", "Build finished"},
                                  {"body", "<img src=\"file:///etc/passwd\"> & more"},
                                  {"icon", "dialog-information"},
                                  {"urgency", "critical"},
                                  {"silent", true},
                                  {"sound", "message-new-instant"},
                                  {"actions", {{{"id", "open"}, {"title", "Open log"}}}}});
    // The page gets an integer id back.
    ASSERT_TRUE(id.is_number_integer());
    ASSERT_EQ(server.notified().size(), 1u);
    const auto& n = server.notified()[0];
    EXPECT_EQ(n.app_name, "Vemo Agent");
    EXPECT_EQ(n.summary, "Build finished");
    EXPECT_EQ(n.body, c.body);
    EXPECT_EQ(n.icon, "dialog-information");
    // A flat list of id/title pairs: "default"/"Open" first, then the page's own actions.
    EXPECT_EQ(n.actions, (std::vector<std::string>{"default", "Open", "open", "Open log"}));
    // critical gives the urgency byte 0x02, silent gives suppress-sound, sound gives sound-name,
    // and the application id is sent as desktop-entry. String hint values are recorded with their
    // quotes.
    EXPECT_EQ(n.hints, (std::map<std::string, std::string>{{"urgency", "0x02"},
                                                           {"suppress-sound", "true"},
                                                           {"sound-name", "'message-new-instant'"},
                                                           {"desktop-entry", "'app.vemo.agent'"}}));
    // The active list holds what the page gave, body unescaped, not what was sent to the server.
    EXPECT_EQ(ok("get_active"),
              json::array({{{"id", id},
                            {"title", "Build finished"},
                            {"body", "<img src=\"file:///etc/passwd\"> & more"},
                            {"icon", "dialog-information"},
                            {"urgency", "critical"},
                            {"silent", true},
                            {"sound", "message-new-instant"},
                            {"actions", {{{"id", "open"}, {"title", "Open log"}}}}}}));
    // Clears the active list, so the next case's get_active sees only its own notification.
    ok("remove_active");
  }
}

TEST_F(Notifications, ClicksAndClosesReachTheListeningWindowOnly) {
  FakeNotificationServer server(bus.address());
  listen("main");
  // "click reply": the stand-in clicks the action "reply" as soon as it shows the notification,
  // then closes it as dismissed.
  const json id = ok(
      "notify", {{"title", "click reply"}, {"actions", {{{"id", "reply"}, {"title", "Reply"}}}}});
  // An action event carries "actionId"; the close after it carries reason "dismissed".
  EXPECT_TRUE(wait_for_event("notification-action", {{"id", id}, {"actionId", "reply"}}));
  EXPECT_TRUE(wait_for_event("notification-closed", {{"id", id}, {"reason", "dismissed"}}));
  // A closed notification leaves the active list.
  EXPECT_EQ(ok("get_active"), json::array());
  // "other" never listened, so no script was evaluated there.
  EXPECT_TRUE(events("other").empty());

  // Another program's notification (an id the service never got) reaches nobody; nor does a
  // click another client of the bus sends in the server's name.
  const json shown = ok("notify", {{"title", "shown"}});
  // Every event from here on is counted. The three stray signals must add none, and the close
  // below adds exactly one.
  const size_t before = events().size();
  server.invoke_action(999, "default");
  server.closed(999, 1);
  // Uses a real id the service knows, but the signal does not come from the server that showed it.
  server.forge_signals(server.notified().back().id, "default");
  // Removing the listener stops the clicks: the next click is not delivered, the close is.
  const json listeners = ok("register_listener", {{"event", "action"}});
  ok("remove_listener", {{"id", listeners}});
  ok("remove_listener", {{"id", 1}});  // the first "action" listener of listen()
  const json second = ok("notify", {{"title", "click default"}});
  EXPECT_TRUE(wait_for_event("notification-closed", {{"id", second}, {"reason", "dismissed"}}));
  // Only the close arrived, so the click on the second notification was dropped.
  EXPECT_EQ(events().size(), before + 1) << events().back();
  // Only "shown" stays active. Its body comes back as "", and fields it never had are left out.
  EXPECT_EQ(ok("get_active"), json::array({{{"id", shown}, {"title", "shown"}, {"body", ""}}}));
}

// A notification belongs to the server that showed it: when that server is gone, closing it asks
// nobody else (the next server has its own notifications under the same ids).
TEST_F(Notifications, ANewServerIsNotAskedAboutTheOldOnesNotifications) {
  // listen is called before any server exists; the close event below is still delivered.
  listen();
  std::optional<FakeNotificationServer> first(std::in_place, bus.address());
  const json old = ok("notify", {{"title", "old"}});
  // The first server leaves the bus while "old" is still active.
  first.reset();
  FakeNotificationServer second(bus.address());
  const json fresh = ok("notify", {{"title", "fresh"}});
  ASSERT_EQ(second.notified().size(), 1u);
  EXPECT_EQ(second.notified()[0].id, 1u);  // the id the old server's notification had
  // Closing "old" must not reach the second server. Its id 1 now names "fresh" there, so a Close
  // would remove the wrong notification.
  ok("remove_active", {{"ids", {old}}});
  EXPECT_TRUE(second.close_calls().empty());
  // The service reports the close to the page itself, with reason "closed".
  EXPECT_TRUE(wait_for_event("notification-closed", {{"id", old}, {"reason", "closed"}}));
  EXPECT_EQ(ok("get_active").size(), 1u);
  EXPECT_EQ(ok("get_active")[0]["id"], fresh);
}

// A second notify with the same tag sends the first one's server id as replaces_id, and only the
// newest stays in the active list.
TEST_F(Notifications, TagReplacesAndRemoveActiveClosesOnce) {
  FakeNotificationServer server(bus.address());
  listen();
  const json first = ok("notify", {{"title", "1 new message"}, {"tag", "inbox"}});
  const json second = ok("notify", {{"title", "2 new messages"}, {"tag", "inbox"}});
  ASSERT_EQ(server.notified().size(), 2u);
  EXPECT_EQ(server.notified()[1].replaces_id, server.notified()[0].id);
  // No icon of its own: the server shows the application's.
  EXPECT_EQ(server.notified()[0].icon, "app.vemo.agent");
  const json active = ok("get_active");
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0]["id"], second);
  EXPECT_EQ(active[0]["title"], "2 new messages");

  const json other = ok("notify", {{"title", "other"}});
  // 12345 is an id the service never gave out; it is ignored without an error.
  ok("remove_active", {{"ids", {second, 12345}}});
  // Only one Close goes to the server, for the server-side id of the tagged notification.
  EXPECT_EQ(server.close_calls(), std::vector<uint32_t>{server.notified()[1].id});
  EXPECT_TRUE(wait_for_event("notification-closed", {{"id", second}, {"reason", "closed"}}));
  // The server's own NotificationClosed for it adds nothing.
  app->iterate_until([] { return false; }, 200);
  const std::string closed = event("notification-closed", {{"id", second}, {"reason", "closed"}});
  // The service already reported this close, so the signal must not add a second event.
  EXPECT_EQ(std::ranges::count(events(), closed), 1);
  EXPECT_EQ(ok("get_active").size(), 1u);
  EXPECT_EQ(ok("get_active")[0]["id"], other);
}

// Channels, action types and scheduled notifications live in the service; a notification uses
// them when it is shown.
TEST_F(Notifications, ChannelsActionTypesAndScheduledNotificationsAreKeptInMemory) {
  FakeNotificationServer server(bus.address());
  // The channel's importance 5 and sound apply to any notification that names it without its own
  // values.
  ok("create_channel",
     {{"id", "builds"}, {"name", "Builds"}, {"importance", 5}, {"sound", "complete"}});
  ok("create_channel", {{"id", "quiet"}, {"name", "Quiet"}, {"importance", 1}, {"silent", true}});
  // Creating an existing id replaces it, so "quiet" is listed once, as "Quieter".
  ok("create_channel", {{"id", "quiet"}, {"name", "Quieter"}, {"importance", 2}, {"silent", true}});
  // "sound" appears only for a channel that set one.
  EXPECT_EQ(ok("list_channels"),
            json::parse(R"([{"id":"builds","name":"Builds","description":"","importance":5,
                             "silent":false,"sound":"complete"},
                            {"id":"quiet","name":"Quieter","description":"","importance":2,
                             "silent":true}])"));
  ok("register_action_types",
     {{"types",
       {{{"id", "msg"},
         {"actions",
          {{{"id", "reply"}, {"title", "Reply"}}, {{"id", "mute"}, {"title", "Mute"}}}}}}}});

  // The channel's importance 5 yields urgency 0x02. The action type's actions follow
  // "default"/"Open" in registration order.
  ok("notify", {{"title", "a"}, {"channelId", "builds"}, {"actionTypeId", "msg"}});
  ok("notify", {{"title", "b"}, {"channelId", "quiet"}, {"urgency", "normal"}});
  ASSERT_EQ(server.notified().size(), 2u);
  EXPECT_EQ(server.notified()[0].hints.at("urgency"), "0x02");
  EXPECT_EQ(server.notified()[0].hints.at("sound-name"), "'complete'");
  EXPECT_EQ(server.notified()[0].actions,
            (std::vector<std::string>{"default", "Open", "reply", "Reply", "mute", "Mute"}));
  EXPECT_EQ(server.notified()[1].hints.at("urgency"), "0x01");  // its own urgency wins
  EXPECT_EQ(server.notified()[1].hints.at("suppress-sound"), "true");

  ok("delete_channel", {{"id", "quiet"}});
  // Deleting an unknown channel is not an error.
  ok("delete_channel", {{"id", "never-made"}});
  EXPECT_EQ(ok("list_channels").size(), 1u);
  EXPECT_EQ(error("notify", {{"title", "c"}, {"channelId", "quiet"}}),
            "no notification channel with the id \"quiet\"");
  EXPECT_EQ(error("notify", {{"title", "c"}, {"actionTypeId", "nope"}}),
            "no action type with the id \"nope\" (register_action_types first)");
  EXPECT_EQ(error("notify", {{"title", "c"},
                             {"actionTypeId", "msg"},
                             {"actions", {{{"id", "x"}, {"title", "X"}}}}}),
            "give either actionTypeId or actions, not both");

  // Scheduled: kept until due, then shown; cancel drops it before.
  const json later = ok("notify", {{"title", "later"}, {"schedule", {{"at", now_ms() + 3600000}}}});
  const json soon = ok("notify", {{"title", "soon"}, {"schedule", {{"at", now_ms() + 300}}}});
  const json pending = ok("get_pending");
  ASSERT_EQ(pending.size(), 2u);
  // Pending is listed in the order the notifications were scheduled.
  EXPECT_EQ(pending[0]["id"], later);
  EXPECT_EQ(pending[1]["title"], "soon");
  // Neither scheduled notification has been sent yet; the two on the server are "a" and "b".
  EXPECT_EQ(server.notified().size(), 2u);
  ASSERT_TRUE(app->iterate_until([&] { return server.notified().size() == 3; }, 10000));
  EXPECT_EQ(server.notified()[2].summary, "soon");
  // The active list can update after the server has the call, so the test waits for it separately.
  app->iterate_until([&] { return ok("get_active").size() == 3; }, 5000);
  EXPECT_EQ(ok("get_active").back()["id"], soon);
  EXPECT_EQ(ok("get_pending").size(), 1u);
  // Cancel drops "later" before it is due, and pending empties.
  ok("cancel", {{"ids", {later}}});
  EXPECT_EQ(ok("get_pending"), json::array());

  // A batch is checked whole before anything is shown.
  EXPECT_EQ(error("batch",
                  {{"notifications", {{{"title", "x"}}, {{"title", "y"}, {"channelId", "no"}}}}}),
            "notification 1: no notification channel with the id \"no\"");
  EXPECT_EQ(server.notified().size(), 3u);
  // Both are shown, taking the server count from 3 to 5.
  const json ids = ok("batch", {{"notifications", {{{"title", "x"}}, {{"title", "y"}}}}});
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(server.notified().size(), 5u);
  // show returns the next service id, one above the batch's last.
  EXPECT_EQ(ok("show", {{"title", "z"}}), ids[1].get<int>() + 1);
}

// Each invalid argument is refused with its exact text.
TEST_F(Notifications, ArgumentsAreCheckedBeforeAnythingIsKeptOrSent) {
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"notify", json::object(),
       "invalid args `title` for command `notify`: command notify missing required key title"},
      {"notify",
       {{"title", 3}},
       "invalid args `title` for command `notify`: invalid type: number 3, expected a string"},
      {"notify",
       {{"title", std::string(1025, 'x')}},
       "invalid args `title` for command `notify`: longer than 1024 bytes"},
      {"notify",
       {{"title", "t"}, {"icon", "/etc/passwd"}},
       "invalid args `icon` for command `notify`: expected the name of a theme icon or sound "
       "(letters, digits, '-', '_', '.')"},
      {"notify",
       {{"title", "t"}, {"icon", "file:///x.png"}},
       "invalid args `icon` for command `notify`: expected the name of a theme icon or sound "
       "(letters, digits, '-', '_', '.')"},
      {"notify",
       {{"title", "t"}, {"icon", ".."}},
       "invalid args `icon` for command `notify`: expected the name of a theme icon or sound"},
      {"notify",
       {{"title", "t"}, {"urgency", "high"}},
       R"(invalid args `urgency` for command `notify`: expected "low", "normal" or "critical")"},
      {"notify",
       {{"title", "t"}, {"actions", {{{"id", "default"}, {"title", "D"}}}}},
       "invalid args `actions` for command `notify`: action 0: the id \"default\" is reserved"},
      {"notify",
       {{"title", "t"},
        {"actions", {{{"id", "a"}, {"title", "A"}}, {{"id", "a"}, {"title", "B"}}}}},
       "invalid args `actions` for command `notify`: action 1: id \"a\" is used twice"},
      {"notify",
       {{"title", "t"}, {"actions", {"reply"}}},
       "invalid args `actions` for command `notify`: action 0: expected {id: string, title: "
       "string}"},
      {"notify",
       {{"title", "t"}, {"schedule", {{"at", "tomorrow"}}}},
       "invalid args `schedule` for command `notify`: expected {at: milliseconds since "
       "1970-01-01 UTC}"},
      {"batch",
       {{"notifications", json::array()}},
       "invalid args `notifications` for command `batch`: expected at least one notification"},
      {"batch",
       {{"notifications", {{{"body", "no title"}}}}},
       "invalid args `notifications` for command `batch`: notification 0: invalid args `title` "
       "for command `notify`: command notify missing required key title"},
      {"create_channel",
       {{"id", ""}, {"name", "n"}},
       "invalid args `id` for command `create_channel`: empty"},
      {"create_channel",
       {{"id", "c"}, {"name", "n"}, {"importance", 9}},
       "invalid args `importance` for command `create_channel`: expected an integer from 0 to 5"},
      {"register_action_types",
       {{"types", {{{"id", "t"}}}}},
       "invalid args `types` for command `register_action_types`: type 0: expected {id: string, "
       "actions: [...]}"},
      {"cancel",
       {{"ids", {-1}}},
       "invalid args `ids` for command `cancel`: expected notification ids (non-negative "
       "integers)"},
      {"remove_active",
       {{"ids", "all"}},
       "invalid args `ids` for command `remove_active`: invalid type: string \"all\", expected an "
       "array"},
      {"register_listener",
       {{"event", "click"}},
       R"(invalid args `event` for command `register_listener`: expected "action" or "closed")"},
      {"remove_listener",
       {{"id", 1.5}},
       "invalid args `id` for command `remove_listener`: expected a listener id (a non-negative "
       "integer)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(error(c.command, c.args), c.error);
  }
  // No refused call left anything pending or any channel behind.
  EXPECT_EQ(ok("get_pending"), json::array());
  EXPECT_EQ(ok("list_channels"), json::array());
}

// Permission is whether a notification server answers; without one every command that needs it
// fails with a plain text, at once.
TEST_F(Notifications, PermissionFollowsWhetherAServerAnswers) {
  // What each of the four permission commands returns.
  struct Expected {
    json granted, requested, state, check;
  };
  const Expected with_server{true, "granted", "granted", {{"notifications", "granted"}}};
  // Without a server: null granted, "default" requested, "prompt" state.
  const Expected without{nullptr, "default", "prompt", {{"notifications", "prompt"}}};
  for (bool server_runs : {true, false}) {
    SCOPED_TRACE(server_runs ? "server" : "no server");
    // Emplaced only when the server should run, and destroyed at the end of each iteration. The
    // last iteration runs without one, so the commands after the loop find no server.
    std::optional<FakeNotificationServer> server;
    if (server_runs) server.emplace(bus.address());
    const Expected& e = server_runs ? with_server : without;
    EXPECT_EQ(ok("is_permission_granted"), e.granted);
    EXPECT_EQ(ok("request_permission"), e.requested);
    EXPECT_EQ(ok("permission_state"), e.state);
    EXPECT_EQ(ok("check_permissions"), e.check);
  }
  const std::string none =
      "No notification server is running on the session bus (org.freedesktop.Notifications)";
  EXPECT_EQ(error("notify", {{"title", "t"}}), none);
  // batch puts the failing notification's index before the text.
  EXPECT_EQ(error("batch", {{"notifications", {{{"title", "t"}}}}}), "notification 0: " + none);
  // get_active does not need the server and answers with an empty list.
  EXPECT_EQ(ok("get_active"), json::array());
}

// A server that takes the call and never answers costs the page the time limit, not a hang; a
// scheduled notification that cannot be shown is reported as closed.
TEST_F(Notifications, AHungServerEndsInATimeoutText) {
  // Drops the application SetUp made, so start can build one whose bus calls give up after 300 ms.
  app.reset();
  start({.bus_timeout = std::chrono::milliseconds(300)});
  listen();
  // The server takes each call and never answers.
  FakeNotificationServer server(bus.address(), {.silent = true});
  const std::string timeout =
      "The notification server (org.freedesktop.Notifications) did not answer within 300 ms";
  EXPECT_EQ(error("notify", {{"title", "t"}}), timeout);
  // A server that does not answer counts as none for permission: the result is null.
  EXPECT_EQ(ok("is_permission_granted"), nullptr);
  // Due in 50 ms. Its Notify times out, and the page learns of it as a close with reason "failed"
  // and the timeout text.
  const json id = ok("notify", {{"title", "due"}, {"schedule", {{"at", now_ms() + 50}}}});
  EXPECT_TRUE(wait_for_event("notification-closed",
                             {{"id", id}, {"reason", "failed"}, {"error", timeout}}));
}

TEST_F(Notifications, NoSessionBusIsAnErrorText) {
  app.reset();
  // Set before start, so the new application tries a socket path that does not exist.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vemo-bus", 1);
  start();
  const std::string text = error("notify", {{"title", "t"}});
  EXPECT_TRUE(text.starts_with("No D-Bus session bus to reach the notification server: ")) << text;
  // With no bus, permission is null, the same as with no server.
  EXPECT_EQ(ok("is_permission_granted"), nullptr);
}

}  // namespace
}  // namespace vemo::services
