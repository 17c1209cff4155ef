// Reading a popup-menu description the program's way (the text through the strict reader, which
// notices members given twice and bounds the nesting, then the command's reader of the entries)
// against the plain JSON parse that notices nothing: the price of the strictness per request.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/popup_args.h"
#include "base/strict_json.h"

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
    auto parsed = vemo::base::parse_json_strict(text);
    if (!parsed) {
      state.SkipWithError(parsed.error().c_str());
      break;
    }
    auto args = vemo::app::read_show_popup_menu_args(*parsed);
    if (!args) state.SkipWithError(args.error().c_str());
    benchmark::DoNotOptimize(args);
  }
}
BENCHMARK(StrictArgsRead)->Arg(5)->Arg(50);

}  // namespace
