// The host's own behaviour, on the headless backend: the event loop, threads, state, exit and
// window events.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/thread_name.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::host {
namespace {

using headless::HeadlessApp;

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
        events.push_back("setup");
        app.exit(3);
        app.exit(1);  // the last request's code wins
        return {};
      })
      .on_run_event([&](App&, RunEvent& e) {
        if (e.kind == RunEvent::Kind::ExitRequested) events.push_back("requested");
        if (e.kind == RunEvent::Kind::Exit) events.push_back("exit " + std::to_string(e.code));
      });
  auto app = test::make_headless_app(home.path(), std::move(builder));
  EXPECT_EQ(app->run(), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"setup", "requested", "exit 1"}));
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
          events.push_back(e.has_visible_windows ? "reopen visible" : "reopen hidden");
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
