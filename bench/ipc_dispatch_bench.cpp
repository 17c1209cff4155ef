// The host's cost for one page call: the permission check, the table look-up, the argument check
// and the command, up to the reply, without WebKit.
#include <benchmark/benchmark.h>

#include "app/api_token.h"
#include "app/command_table.h"
#include "config/context.h"
#include "config/permissions.h"
#include "host/bridge_script.h"
#include "host/headless/headless_app.h"

namespace vemo {
namespace {

std::unique_ptr<host::headless::HeadlessApp> make_app() {
  host::Builder builder;
  builder.manage(std::make_shared<app::DesktopApiToken>(std::string(64, 'a')));
  app::register_commands(builder);
  return std::make_unique<host::headless::HeadlessApp>(std::move(builder), *config::make_context());
}

void BM_PermissionCheck(benchmark::State& state) {
  const config::Caller caller{"main", "main", "http://127.0.0.1:38471/session/42?tab=1"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(config::command_allowed("get_desktop_api_token", caller));
  }
}
BENCHMARK(BM_PermissionCheck);

// Check plus dispatch of "get_desktop_api_token", reply delivered.
void BM_CheckAndDispatch(benchmark::State& state) {
  auto app = make_app();
  benchmark::IterationCount replies = 0;
  for (auto _ : state) {
    host::Invocation call{"get_desktop_api_token", nlohmann::json::object(), "main", "main",
                          "http://127.0.0.1:38471/session/42?tab=1"};
    app->invoke(call, host::Responder(*app, "get_desktop_api_token",
                                      [&](const host::Reply& r) { replies += r.ok; }));
  }
  if (replies != state.iterations()) state.SkipWithError("a call was not answered");
}
BENCHMARK(BM_CheckAndDispatch);

// The same with the bridge's wire format around it: reading the posted text and writing the reply.
void BM_MessageToReplyText(benchmark::State& state) {
  auto app = make_app();
  const std::string text = R"(["http://127.0.0.1:38471/","open_path",{"path":5}])";
  std::string reply;
  for (auto _ : state) {
    auto message = host::bridge::read_message(text);
    host::Invocation call{std::move(message->command), std::move(message->args), "main", "main",
                          std::move(message->url)};
    app->invoke(call, host::Responder(*app, "open_path", [&](const host::Reply& r) {
                  reply = host::bridge::reply_text(r);
                }));
  }
  benchmark::DoNotOptimize(reply);
}
BENCHMARK(BM_MessageToReplyText);

}  // namespace
}  // namespace vemo
