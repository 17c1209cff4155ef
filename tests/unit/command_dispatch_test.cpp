// A page's calls, from the permission check through the command table to the reply, on the
// headless host.
#include <gtest/gtest.h>

#include <future>

#include "app/api_token.h"
#include "app/command_table.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::app {
namespace {

using nlohmann::json;
// Origin from which the fixture's calls are made.
constexpr const char* kPage = "http://127.0.0.1:38471/";
// Token the fixture's app is built to manage; the first test expects get_desktop_api_token to
// return it unchanged.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Builds the real command table and token with the default permission check, so the refusals of
// the access tables are visible to the tests.
class Dispatch : public ::testing::Test {
 protected:
  // The builder manages a DesktopApiToken holding kToken and registers the app's command table.
  host::Builder builder() {
    host::Builder b;
    b.manage(std::make_shared<DesktopApiToken>(kToken));
    register_commands(b);
    return b;
  }
  test::TempDir home;
  // Default member initialisers run in declaration order, so home exists before the app is made
  // from its path and from builder().
  std::unique_ptr<host::headless::HeadlessApp> app =
      test::make_headless_app(home.path(), builder());

  // Calls from window "main" at kPage and returns the raw Reply rather than its JSON form.
  host::Reply call(const std::string& command, json args = json::object()) {
    return app->page_invoke("main", kPage, command, std::move(args));
  }
};

// Expects a failed reply and returns its message. A value that is not a string is dumped, so the
// comparison still shows what came back.
std::string error_of(const host::Reply& reply) {
  EXPECT_FALSE(reply.ok) << reply.value.dump();
  return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
}

// Extra arguments are ignored, and the same token comes back on every call.
TEST_F(Dispatch, TokenIsTheRegisteredOneOnEveryCall) {
  for (int i = 0; i < 3; ++i) {
    auto reply = call("get_desktop_api_token", json{{"ignored", 1}});
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, kToken);
  }
  // Local content may call it too; another window or address may not.
  EXPECT_TRUE(app->page_invoke("main", "vemo://localhost/", "get_desktop_api_token").ok);
  EXPECT_EQ(error_of(app->page_invoke("other", kPage, "get_desktop_api_token")),
            "Command get_desktop_api_token not allowed by ACL");
  EXPECT_EQ(error_of(app->page_invoke("main", "http://localhost:38471/", "get_desktop_api_token")),
            "Command get_desktop_api_token not allowed by ACL");
}

TEST_F(Dispatch, ArgumentErrorsAndNameMismatches) {
  struct Case {
    std::string command;
    json args;
    std::string error;  // exact, or a prefix when it ends with "..."
  };
  // An array of arguments is treated as if no keys were given. The command name must match
  // exactly, because other case or a trailing space makes it unknown to the access check. A
  // command that is granted but has no handler answers "not found" instead.
  const std::vector<Case> cases = {
      {"open_path", json::object(),
       "invalid args `path` for command `open_path`: command open_path missing required key path"},
      {"open_path", json{{"path", 5}},
       "invalid args `path` for command `open_path`: invalid type: number 5, expected a string"},
      {"open_path", json::array(),
       "invalid args `path` for command `open_path`: command open_path missing required key path"},
      {"open_path_with", json{{"app", "/x.desktop"}},
       "invalid args `path` for command `open_path_with`: command open_path_with missing "
       "required key path"},
      // Arguments are read in table order: "path" fails before "app" is looked at.
      {"open_path_with", json{{"path", nullptr}, {"app", 1}},
       "invalid args `path` for command `open_path_with`: invalid type: null, expected a string"},
      {"open_path_with", json{{"path", "/"}, {"app", 1}},
       "invalid args `app` for command `open_path_with`: invalid type: number 1, expected a "
       "string"},
      {"open_external_url", json{{"url", json::array({"http://x/"})}},
       "invalid args `url` for command `open_external_url`: invalid type: array, expected a "
       "string"},
      // Extra keys are ignored: "app" does not disturb open_path.
      {"open_path", json{{"path", "/nonexistent/vemo"}, {"app", "x"}},
       "Path does not exist: /nonexistent/vemo"},
      {"open_external_url", json{{"url", "example.com"}}, "relative URL without a base"},
      {"show_main_window", json::object(), "Command show_main_window not allowed by ACL"},
      {"Open_path", json{{"path", "/"}}, "Command Open_path not allowed by ACL"},
      {"open_path ", json{{"path", "/"}}, "Command open_path  not allowed by ACL"},
      {"no_such_command", json::object(), "Command no_such_command not allowed by ACL"},
      {"set_ui_theme", json{{"theme", "Dark"}}, R"(theme must be "light" or "dark")"},
      // Granted but not built.
      {"plugin:updater|check", json::object(), "Command plugin:updater|check not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    EXPECT_EQ(error_of(call(c.command, c.args)), c.error);
  }
}

// check_args returns nullopt when the arguments fit, otherwise the message. Boolean takes only
// JSON true or false, so a string or number fails. An optional argument may be absent or null, but
// a wrong type still fails.
TEST(CommandArgs, BooleanOptionalAndNullRules) {
  const CommandDef quits{"set_close_quits", {{"quit", ArgType::Boolean}}, RunsOn::Main, nullptr};
  EXPECT_EQ(check_args(quits, json{{"quit", true}}), std::nullopt);
  EXPECT_EQ(check_args(quits, json{{"quit", "true"}}),
            "invalid args `quit` for command `set_close_quits`: invalid type: string \"true\", "
            "expected a boolean");
  EXPECT_EQ(check_args(quits, json{{"quit", 1}}),
            "invalid args `quit` for command `set_close_quits`: invalid type: number 1, expected a "
            "boolean");
  const CommandDef ready{"app_ready", {{"reason", ArgType::String, true}}, RunsOn::Main, nullptr};
  EXPECT_EQ(check_args(ready, json::object()), std::nullopt);
  EXPECT_EQ(check_args(ready, json{{"reason", nullptr}}), std::nullopt);
  EXPECT_EQ(check_args(ready, json{{"reason", "load"}}), std::nullopt);
  EXPECT_NE(check_args(ready, json{{"reason", 3}}), std::nullopt);
  // Every table entry's optional flag matches the commands that read optional arguments.
  for (const auto& spec : command_table()) {
    for (const auto& arg : spec.args) {
      EXPECT_EQ(arg.optional, arg.key == "reason" || arg.key == "at")
          << spec.name << " " << arg.key;
    }
  }
}

// A host whose check lets everything through, so calls reach the table and the services.
class OpenDispatch : public ::testing::Test {
 protected:
  test::TempDir home;
  std::unique_ptr<host::headless::HeadlessApp> app;
  // Set once "fast" has been answered; "slow" holds its worker until then.
  std::shared_ptr<std::promise<void>> fast_answered = std::make_shared<std::promise<void>>();
  // The handler answers four test commands itself and passes all others to dispatch_command.
  // Returning true tells the host the call was taken.
  void SetUp() override {
    host::Builder b;
    // The shared future is captured by value, so each copy of the handler and each worker waits on
    // the same promise.
    b.invoke_handler(
        [answered = fast_answered->get_future().share()](host::App& a, const host::Invocation& call,
                                                         const host::Responder& responder) {
          if (call.command == "slow") {
            a.spawn_blocking([responder, answered] {
              // Should the calls wait for each other, "fast" never comes and "slow" answers
              // first once this generous bound has passed.
              answered.wait_for(std::chrono::seconds(10));
              responder.resolve("slow");
            });
            return true;
          }
          if (call.command == "fast") {
            a.spawn_blocking([responder] { responder.resolve("fast"); });
            return true;
          }
          if (call.command == "throws") {
            a.spawn_blocking([responder] { responder.reject("boom"); });
            return true;
          }
          // Returns true without answering; the host replies for the dropped responder, as the
          // test below expects.
          if (call.command == "silent") return (void)responder, true;
          // Everything else reaches the app's command table. Names it does not know are answered
          // with "not found", because the check lets every name through.
          return dispatch_command(a, call, responder);
        });
    app = test::make_headless_app(home.path(), std::move(b),
                                  {.command_allowed = test::allow_everything});
  }
};

// "slow" is sent first but holds its worker until "fast"'s reply callback fulfils the promise.
// Order fast, slow means the replies did not wait on each other; otherwise slow answers after its
// 10 s bound and the order is slow, fast.
TEST_F(OpenDispatch, TaskRepliesDoNotWaitForEachOtherAndEveryCallGetsOneReply) {
  std::vector<std::string> order;
  app->page_invoke_async("main", kPage, "slow", json::object(), [&](const host::Reply& r) {
    order.push_back(r.value.get<std::string>());
  });
  app->page_invoke_async("main", kPage, "fast", json::object(), [&](const host::Reply& r) {
    order.push_back(r.value.get<std::string>());
    fast_answered->set_value();
  });
  // Runs the main loop until both replies have arrived, failing if that never happens.
  ASSERT_TRUE(app->iterate_until([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
  // A handler that drops its responder still answers the page.
  auto dropped = app->page_invoke("main", kPage, "silent");
  EXPECT_EQ(error_of(dropped), "command silent ended without a reply");
  // A bare name the check lets through without a handler.
  EXPECT_EQ(error_of(app->page_invoke("main", kPage, "unheard_of")),
            "Command unheard_of not found");
}

// The call comes from an unknown window and an outside address, yet it reaches the fetch command.
// Key 99 has no data, so the error comes from the command, not from the check.
TEST_F(OpenDispatch, TheFetchCommandIsExemptEvenWhereTheTablesRefuseEverything) {
  auto reply = app->page_invoke("elsewhere", "https://example.com/",
                                "plugin:__bridge|fetch_channel_data", json{{"key", 99}});
  EXPECT_EQ(error_of(reply), "no channel data under this key");
}

// Only "main" listens, under handler id 7, and each delivered event adds one evaluated script to
// its window. "other" gets nothing, and an event nobody listens for adds nothing.
TEST_F(Dispatch, EventsReachOnlyTheWebviewsThatListen) {
  host::WindowOptions options;
  options.url = kPage;
  options.label = "main";
  auto main = app->create_window(options);
  options.label = "other";
  auto other = app->create_window(options);
  ASSERT_TRUE(main && other);
  auto listened =
      call("plugin:event|listen", json{{"event", "vemo-agent-menu-action"}, {"handler", 7}});
  ASSERT_TRUE(listened.ok) << listened.value.dump();
  // An event name with a space and "!" is refused with the host's kInvalidEventName message.
  EXPECT_EQ(error_of(call("plugin:event|listen", json{{"event", "bad name!"}, {"handler", 8}})),
            std::string(host::kInvalidEventName));
  app->emit("vemo-agent-menu-action", "settings-general");
  app->emit("unheard", 1);
  auto scripts = app->headless_window("main")->evaluated_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(test::page_events(scripts),
            (std::vector<test::PageEvent>{{"vemo-agent-menu-action", "settings-general"}}));
  EXPECT_TRUE(app->headless_window("other")->evaluated_scripts().empty());
  // Page-side emit reaches listeners too; after unlisten nothing arrives.
  ASSERT_TRUE(
      call("plugin:event|emit", json{{"event", "vemo-agent-menu-action"}, {"payload", 2}}).ok);
  EXPECT_EQ(app->headless_window("main")->evaluated_scripts().size(), 2u);
  ASSERT_TRUE(
      call("plugin:event|unlisten", json{{"event", "vemo-agent-menu-action"}, {"eventId", 7}}).ok);
  app->emit("vemo-agent-menu-action", "again");
  EXPECT_EQ(app->headless_window("main")->evaluated_scripts().size(), 2u);
}

}  // namespace
}  // namespace vemo::app
