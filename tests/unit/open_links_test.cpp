// Links of the program's own scheme that launches bring: which arguments count, how far a hostile
// command line can go, and how each launch's links wait for the main window's page and reach it
// once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/setup.h"
#include "shell/open_links.h"
#include "shell/reveal.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::shell {
namespace {

using nlohmann::json;
using Links = std::vector<std::string>;

TEST(OpenLinks, OnlyLinksOfTheProgramsSchemeCountAndTheyAreBounded) {
  struct Case {
    const char* name;
    Links arguments;
    Links links;
  };
  const std::string huge = "vemo://auth/" + std::string(kMaxLinkBytes, 'a');
  const std::string odd_path = "vemo://open/a b\"<>`{}";
  Links many;
  for (int i = 0; i < 100; ++i) many.push_back("vemo://n/" + std::to_string(i));
  Links first_ones(many.begin(), many.begin() + kMaxLinksPerLaunch);
  const Case cases[] = {
      {"options, files and other schemes are not links",
       {"--autostart", "/tmp/file.txt", "https://vemo.app/", "vemox://a", "xvemo://a", "vemo"},
       {}},
      {"the scheme in any case, written as the parser writes it",
       {"vemo://auth/callback?code=1&state=x", "VEMO:open/Path", "Vemo://Host/x#frag", "vemo:"},
       {"vemo://auth/callback?code=1&state=x", "vemo:open/Path", "vemo://Host/x#frag", "vemo:"}},
      {"odd characters arrive percent-encoded; tabs are dropped, as the parser does",
       {odd_path, "vemo://x/\x01y\t"},
       {"vemo://open/a%20b%22%3C%3E%60%7B%7D", "vemo://x/%01y"}},
      {"bytes that are not UTF-8 arrive as U+FFFD, percent-encoded",
       {"vemo://x/\xff\xfe"},
       {"vemo://x/%EF%BF%BD%EF%BF%BD"}},
      {"a link longer than the bound is left out, the next one kept",
       {huge, "vemo://after"},
       {"vemo://after"}},
      {"a link that does not parse is left out", {"vemo://[::1", "vemo://ok"}, {"vemo://ok"}},
      {"at most so many links a launch", many, first_ones},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(links_in(c.arguments), c.links) << c.name;
  }
}

class OpenLinksDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Builder builder;
    builder.manage(links).on_run_event(app::handle_run_event);
    app = test::make_headless_app(home.path(), std::move(builder));
    ASSERT_TRUE(app->create_window(test::window_named(std::string(kMainWindowLabel))));
    auto listen = app->page_invoke(std::string(kMainWindowLabel), "http://127.0.0.1:4000/",
                                   "plugin:event|listen",
                                   {{"event", std::string(kOpenUrlEvent)}, {"handler", 1}});
    ASSERT_TRUE(listen.ok);
  }

  // The payloads the page was handed, in order.
  std::vector<json> delivered() const {
    std::vector<json> payloads;
    for (auto& event :
         test::page_events(app->headless_window(std::string(kMainWindowLabel))->evaluated_scripts(),
                           kOpenUrlEvent)) {
      payloads.push_back(std::move(event.payload));
    }
    return payloads;
  }
  static json payload(Links urls, const std::string& cwd) {
    return {{"cwd", cwd}, {"urls", std::move(urls)}};
  }

  test::TempDir home;
  std::shared_ptr<OpenLinks> links = std::make_shared<OpenLinks>();
  std::unique_ptr<host::headless::HeadlessApp> app;
};

TEST_F(OpenLinksDelivery, LaunchesWaitForTheReadyPageAndEachArrivesOnce) {
  // Two later launches before the page is ready, one of them with no link at all.
  app->user_reopen({"vemo://first", "--flag"}, "/home/u");
  app->user_reopen({"--nothing"}, "/home/u");
  app->user_reopen({"vemo://second", "vemo://third"}, "/srv/\xff");
  EXPECT_TRUE(delivered().empty());

  links->page_ready(*app);
  EXPECT_EQ(delivered(),
            (std::vector<json>{payload({"vemo://first"}, "/home/u"),
                               payload({"vemo://second", "vemo://third"}, "/srv/\xEF\xBF\xBD")}));
  links->page_ready(*app);  // a second ready delivers nothing again
  EXPECT_EQ(delivered().size(), 2u);

  // Ready: at once. A new document: it waits again for that document's ready.
  app->user_reopen({"vemo://now"}, "/");
  EXPECT_EQ(delivered().size(), 3u);
  links->page_changed();
  app->user_reopen({"vemo://after-reload"}, "/");
  EXPECT_EQ(delivered().size(), 3u);
  links->page_ready(*app);
  ASSERT_EQ(delivered().size(), 4u);
  EXPECT_EQ(delivered().back(), payload({"vemo://after-reload"}, "/"));
}

TEST_F(OpenLinksDelivery, AFloodOfLaunchesKeepsTheNewestWhileThePageIsNotReady) {
  for (size_t i = 0; i < kMaxWaitingLaunches + 4; ++i) {
    app->user_reopen({"vemo://n/" + std::to_string(i)}, "/");
  }
  links->page_ready(*app);
  const auto got = delivered();
  ASSERT_EQ(got.size(), kMaxWaitingLaunches);
  EXPECT_EQ(got.front(), payload({"vemo://n/4"}, "/"));
  EXPECT_EQ(got.back(), payload({"vemo://n/" + std::to_string(kMaxWaitingLaunches + 3)}, "/"));
}

}  // namespace
}  // namespace vemo::shell
