// The host's own behaviour, on the headless backend: the event loop, threads, state, exit and
// window events.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "base/quit_request.h"
#include "base/thread_name.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::host {
namespace {

TEST(Host, StateRegistryAnswersNotRegistered) {
  StateRegistry registry;
  auto missing = registry.get<int>();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "not registered");
  EXPECT_TRUE(registry.manage(std::make_shared<int>(4)));
  EXPECT_FALSE(registry.manage(std::make_shared<int>(5)));  // the first value stays
  EXPECT_EQ(**registry.get<int>(), 4);
  EXPECT_FALSE(registry.has<double>());
}

TEST(Host, SetupRunsInTheLoopAndExitReportsItsCode) {
  test::TempDir home;
  std::vector<std::string> events;
  Builder builder;
  builder
      .setup([&](App& app) -> Status {
        events.emplace_back("setup");
        app.exit(3);
        app.exit(1);  // the last request's code wins
        return {};
      })
      .on_run_event([&](App&, RunEvent& e) {
        if (e.kind == RunEvent::Kind::ExitRequested) events.emplace_back("requested");
        if (e.kind == RunEvent::Kind::Exit) events.push_back("exit " + std::to_string(e.code));
      });
  auto app = test::make_headless_app(home.path(), std::move(builder));
  EXPECT_EQ(app->run(), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"setup", "requested", "exit 1"}));
}

// How exit requests and a reported failure combine into the process's exit code.
TEST(Host, ExitCodeIsTheLastRequestsButASuccessNeverHidesAFailure) {
  struct Case {
    const char* name;
    std::vector<int> calls;  // >= 0: exit(code); -1: set_exit_code(1) (a failure is reported)
    int code;
  };
  const Case cases[] = {
      {"last request wins", {3, 1}, 1},
      {"a later failure replaces a success", {0, 2}, 2},
      {"a quit after a failure keeps it", {1, 0}, 1},
      {"a quit while a failure is shown keeps it", {-1, 0}, 1},
      {"a plain quit", {0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    std::vector<int> exit_codes;
    Builder builder;
    builder
        .setup([&](App& app) -> Status {
          for (int call : c.calls) call < 0 ? app.set_exit_code(1) : app.exit(call);
          return {};
        })
        .on_run_event([&](App&, RunEvent& e) {
          if (e.kind == RunEvent::Kind::Exit) exit_codes.push_back(e.code);
        });
    auto app = test::make_headless_app(home.path(), std::move(builder));
    EXPECT_EQ(app->run(), c.code);
    EXPECT_EQ(exit_codes, std::vector<int>{c.code}) << "one Exit event, with the final code";
  }
}

TEST(Host, JobsFromOtherThreadsRunOnTheMainThreadInTheOrderEachThreadPostedThem) {
  test::TempDir home;
  auto app = test::make_headless_app(home.path());
  constexpr int kThreads = 4;
  constexpr int kJobs = 500;
  std::vector<std::vector<int>> seen(kThreads);  // touched on the main thread only
  bool all_on_main = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kJobs; ++i) {
        // Both ways in: the application's own and the handle a thread of ours keeps.
        if (i % 2 == 0) {
          app->run_on_main_thread([&, t, i] {
            all_on_main = all_on_main && base::is_main_thread();
            seen[t].push_back(i);
          });
        } else {
          app->handle().run_on_main_thread([&, t, i](App&) {
            all_on_main = all_on_main && base::is_main_thread();
            seen[t].push_back(i);
          });
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(app->iterate_until([&] {
    for (const auto& s : seen) {
      if (s.size() != kJobs) return false;
    }
    return true;
  }));
  EXPECT_TRUE(all_on_main);
  for (const auto& s : seen) EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
}

TEST(Host, JobsStillQueuedWhenTheApplicationIsDestroyedNeverRun) {
  test::TempDir home;
  auto ran = std::make_shared<std::atomic<int>>(0);
  {
    auto app = test::make_headless_app(home.path());
    std::thread([&] {
      app->run_on_main_thread([ran] { ++*ran; });
      app->handle().run_on_main_thread([ran](App&) { ++*ran; });
    }).join();
  }
  // A later application runs the same main context: the old jobs must not reach a dead one.
  auto next = test::make_headless_app(home.path());
  bool marker = false;
  std::thread([&] { next->run_on_main_thread([&] { marker = true; }); }).join();
  EXPECT_TRUE(next->iterate_until([&] { return marker; }));
  EXPECT_EQ(ran->load(), 0);
}

// Timers: due jobs run in the order they fall due; a cancelled one, and every one of an
// application that is gone, never runs; a job may cancel or replace its own timer. (Between an
// idle job and a timer that is due there is no order: only timers far apart are compared.)
TEST(Host, TimersRunWhenDueAndNeverAfterCancelOrTheirOwner) {
  test::TempDir home;
  std::vector<std::string> ran;
  auto position = [&](const std::string& what) {
    return std::ranges::find(ran, what) - ran.begin();
  };
  {
    auto app = test::make_headless_app(home.path());
    app->run_after(std::chrono::milliseconds(300), [&](App&) { ran.emplace_back("300 ms"); });
    app->run_after(std::chrono::milliseconds(0), [&](App&) { ran.emplace_back("next turn"); });
    const uint64_t dropped =
        app->run_after(std::chrono::milliseconds(5), [&](App&) { ran.emplace_back("cancelled"); });
    app->cancel_timer(dropped);
    app->run_after(std::chrono::milliseconds(10), [&](App& same) {
      ran.emplace_back("10 ms");
      same.run_after(std::chrono::milliseconds(0), [&](App&) { ran.emplace_back("set by a job"); });
    });
    EXPECT_TRUE(app->iterate_until([&] { return ran.size() == 4; }));
    std::vector<std::string> all = ran;
    std::ranges::sort(all);
    EXPECT_EQ(all, (std::vector<std::string>{"10 ms", "300 ms", "next turn", "set by a job"}));
    EXPECT_LT(position("10 ms"), position("set by a job"));
    EXPECT_LT(position("10 ms"), position("300 ms"));
    app->run_after(std::chrono::milliseconds(0), [&](App&) { ran.emplace_back("after the end"); });
  }
  // A timer owned by an object: a job that cancels its own timer and one replaced while pending.
  Timer own;
  own = Timer(std::chrono::milliseconds(0), [&] {
    ran.emplace_back("own");
    own.cancel();
  });
  Timer replaced(std::chrono::milliseconds(0), [&] { ran.emplace_back("replaced"); });
  replaced = Timer(std::chrono::milliseconds(1), [&] { ran.emplace_back("replacement"); });
  auto next = test::make_headless_app(home.path());
  EXPECT_TRUE(next->iterate_until([&] { return !own.pending() && !replaced.pending(); }));
  ASSERT_EQ(ran.size(), 6u);
  std::sort(ran.begin() + 4, ran.end());
  EXPECT_EQ(std::vector<std::string>(ran.begin() + 4, ran.end()),
            (std::vector<std::string>{"own", "replacement"}));
}

// A quit signal while setup blocks: the wait setup is in ends at once, and the application exits
// through its exit path with 0, or with 1 when a failure is already being reported.
TEST(HostDeathTest, QuitSignalsEndABlockedSetupAndExitThroughTheExitPath) {
#if defined(__SANITIZE_THREAD__)
  // TSan holds an asynchronous signal back until the receiving thread reaches one of its
  // interception points; in the re-executed death-test child that has taken from seconds to
  // minutes, so the signal path is checked by the normal and ASan builds (and the GUI fault rows).
  GTEST_SKIP() << "signal delivery is deferred under ThreadSanitizer";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    for (bool failure_shown : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "signal " << signal_number << ", failure shown " << failure_shown);
      EXPECT_EXIT(
          {
            test::TempDir home;
            bool saw_exit = false;
            bool quit_seen = false;
            Builder builder;
            builder
                .setup([&](App& app) -> Status {
                  if (failure_shown) app.set_exit_code(1);
                  std::thread([signal_number] { ::kill(::getpid(), signal_number); }).detach();
                  // Stands for the readiness wait: it watches the quit request.
                  quit_seen = base::wait_for_quit(std::chrono::seconds(60));
                  return {};
                })
                .on_run_event([&](App&, RunEvent& e) {
                  if (e.kind == RunEvent::Kind::Exit) saw_exit = true;
                });
            auto app = test::make_headless_app(home.path(), std::move(builder));
            const int code = app->run();
            std::_Exit(saw_exit && quit_seen ? code : 9);
          },
          testing::ExitedWithCode(failure_shown ? 1 : 0), "");
    }
  }
}

TEST(Host, AHandlerThatThrowsFailsItsCallNotTheProgram) {
  test::TempDir home;
  Builder builder;
  builder
      .invoke_handler([](App&, const Invocation& call, const Responder&) -> bool {
        if (call.command == "throws_text") throw std::runtime_error("boom");
        throw 42;
      })
      .service("probe", [](App&, std::string_view, const Invocation&, const Responder&) -> bool {
        throw std::runtime_error("service boom");
      });
  test::HeadlessOptions options;
  options.command_allowed = [](std::string_view, const config::Caller&) { return true; };
  auto app = test::make_headless_app(home.path(), std::move(builder), options);
  WindowOptions window;
  window.label = "main";
  ASSERT_TRUE(app->create_window(window));
  struct Case {
    const char* command;
    const char* reply;
  };
  for (const Case& c : {Case{"throws_text", "command throws_text failed: boom"},
                        Case{"throws_other", "command throws_other failed"},
                        Case{"plugin:probe|x", "command plugin:probe|x failed: service boom"}}) {
    Reply reply = app->page_invoke("main", "http://127.0.0.1:1/", c.command);
    EXPECT_FALSE(reply.ok) << c.command;
    EXPECT_EQ(reply.value, c.reply);
  }
}

TEST(Host, WorkersPostBackToTheMainThread) {
  test::TempDir home;
  auto app = test::make_headless_app(home.path());
  std::atomic<bool> worker_on_main{true};
  std::atomic<int> replies{0};
  bool reply_on_main = true;
  for (int i = 0; i < 8; ++i) {
    app->spawn_blocking([&] {
      worker_on_main = worker_on_main && base::is_main_thread();
      app->run_on_main_thread([&] {
        reply_on_main = reply_on_main && base::is_main_thread();
        ++replies;
      });
    });
  }
  EXPECT_TRUE(app->iterate_until([&] { return replies == 8; }));
  EXPECT_FALSE(worker_on_main);
  EXPECT_TRUE(reply_on_main);
  // On the main thread the job runs at once.
  bool ran = false;
  app->run_on_main_thread([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(Host, CloseRequestsCanBePreventedAndReopenSeesVisibility) {
  test::TempDir home;
  bool keep_open = true;
  std::vector<std::string> events;
  Builder builder;
  builder
      .on_window_event([&](Window& w, WindowEvent& e) {
        if (e.kind == WindowEvent::Kind::CloseRequested) {
          events.push_back("close requested " + w.label());
          if (keep_open) {
            e.prevent_close = true;
            (void)w.hide();
          }
        }
        if (e.kind == WindowEvent::Kind::Destroyed) events.push_back("destroyed " + w.label());
      })
      .on_run_event([&](App&, RunEvent& e) {
        if (e.kind == RunEvent::Kind::Reopen) {
          events.emplace_back(e.has_visible_windows ? "reopen visible" : "reopen hidden");
        }
      });
  auto app = test::make_headless_app(home.path(), std::move(builder));
  WindowOptions options;
  options.label = "main";
  ASSERT_TRUE(app->create_window(options));
  EXPECT_FALSE(app->create_window(options)) << "labels are unique";
  app->user_reopen();
  app->user_close("main");
  EXPECT_NE(app->window("main"), nullptr);
  EXPECT_FALSE(*app->window("main")->is_visible());
  app->user_reopen();
  keep_open = false;
  app->user_close("main");
  EXPECT_EQ(app->window("main"), nullptr);
  EXPECT_EQ(events,
            (std::vector<std::string>{"reopen visible", "close requested main", "reopen hidden",
                                      "close requested main", "destroyed main"}));
}

}  // namespace
}  // namespace vemo::host
