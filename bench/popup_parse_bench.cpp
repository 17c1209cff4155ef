// Reading a popup-menu description strictly (duplicate members noticed) against the plain JSON
// parse that notices nothing: the price of the strictness per request.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "shell/popup.h"

namespace {

std::string description(int entries) {
  std::string items;
  for (int i = 0; i < entries; ++i) {
    if (!items.empty()) items += ',';
    items += fmt::format(
        R"({{"kind":"item","id":"action-{0}","text":"Action {0}","enabled":true,"checked":null}})",
        i);
    if (i % 10 == 9) {
      items +=
          R"(,{"kind":"separator"},{"kind":"submenu","text":"More","enabled":true,"items":[)"
          R"({"kind":"predefined","item":"Copy"},{"kind":"item","id":"x","text":"X","enabled":false}]})";
    }
  }
  return fmt::format(R"({{"items":[{}],"at":{{"x":10,"y":20}}}})", items);
}

void PlainJsonParse(benchmark::State& state) {
  const std::string text = description(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
}
BENCHMARK(PlainJsonParse)->Arg(5)->Arg(50);

void StrictArgsRead(benchmark::State& state) {
  const std::string text = description(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto args = vemo::shell::popup::read_show_popup_menu_args_text(text);
    if (!args) state.SkipWithError(args.error().c_str());
    benchmark::DoNotOptimize(args);
  }
}
BENCHMARK(StrictArgsRead)->Arg(5)->Arg(50);

}  // namespace
