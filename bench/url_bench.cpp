// URL parsing throughput: vemo::url::parse on the WPT inputs and on URLs like the ones the shell
// sees, and GLib's g_uri_parse on the same typical URLs for scale.

#include <benchmark/benchmark.h>
#include <glib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/url.h"

namespace {

const std::vector<std::string>& typical_urls() {
  static const std::vector<std::string> urls = {
      "http://127.0.0.1:38471/",
      "http://127.0.0.1:38471/index.html",
      "http://127.0.0.1:38471/api/v1/session?token=a1b2c3d4e5f6",
      "http://127.0.0.1:38471/static/js/app.3f9a1c.js",
      "http://127.0.0.1:38471/static/css/main.css?v=12",
      "ws://127.0.0.1:38471/events",
      "http://localhost:8080/",
      "http://localhost:8080/health",
      "http://[::1]:38471/status",
      "https://example.com/",
      "https://www.example.com/index.html",
      "https://example.org/path/to/page?query=string&lang=en#section-2",
      "https://en.wikipedia.org/wiki/Uniform_Resource_Locator",
      "https://developer.mozilla.org/en-US/docs/Web/API/URL/URL",
      "https://github.com/org/repo/pull/1234/files#diff-abc123",
      "https://github.com/org/repo/blob/main/src/base/url.cpp#L42",
      "https://www.google.com/search?q=whatwg+url+parser&oq=whatwg&sourceid=chrome&ie=UTF-8",
      "https://news.ycombinator.com/item?id=38000000",
      "https://docs.python.org/3/library/urllib.parse.html#module-urllib.parse",
      "https://stackoverflow.com/questions/12345678/how-to-parse-a-url-in-c",
      "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s",
      "https://twitter.com/someone/status/1700000000000000000",
      "https://cdn.jsdelivr.net/npm/package@1.2.3/dist/index.min.js",
      "https://fonts.googleapis.com/css2?family=Inter:wght@400;700&display=swap",
      "https://api.example.com:8443/v2/items/42?fields=id,name&limit=50",
      "https://user:secret@intranet.example.com/dashboard",
      "https://shop.example.co.uk/basket/checkout?step=2",
      "https://example.com/a/b/../c/./d/e.html",
      "https://example.com/search?q=caf%C3%A9&page=3",
      "https://example.com/files/report%202024.pdf",
      "https://maps.example.com/@52.5200,13.4050,12z",
      "https://www.amazon.com/dp/B000000000/ref=sr_1_1?keywords=book",
      "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=abc&scope=openid",
      "https://accounts.example.com/o/oauth2/auth?redirect_uri=http%3A%2F%2F127.0.0.1%3A38471%2Fcb",
      "https://example.com:443/default-port",
      "http://example.com:80/default-port",
      "https://sub.domain.example.com/deep/nested/path/with/many/segments/index.html",
      "https://example.com/?",
      "https://example.com/#",
      "https://EXAMPLE.COM/Mixed/Case",
      "http://192.168.1.1/admin",
      "http://10.0.0.1:3000/api",
      "https://registry.npmjs.org/@scope%2fpackage",
      "https://example.com/image.png?w=640&h=480&fit=crop&auto=format",
      "https://example.com/track?utm_source=news&utm_medium=email&utm_campaign=spring",
      "ftp://ftp.example.com/pub/file.tar.gz",
      "file:///home/user/Documents/report.pdf",
      "https://b\u00fccher.example/katalog",
      "https://\xE4\xBE\x8B\xE3\x81\x88.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88/",
      "https://xn--bcher-kva.example/katalog",
  };
  return urls;
}

std::vector<std::string> wpt_inputs() {
  std::vector<std::string> inputs;
  std::ifstream in(VEMO_TESTDATA_DIR "/wpt/urltestdata.json");
  if (!in) return inputs;
  for (const auto& c : nlohmann::json::parse(in)) {
    if (c.is_object() && c["base"].is_null()) inputs.push_back(c["input"]);
  }
  return inputs;
}

void parse_all(benchmark::State& state, const std::vector<std::string>& urls) {
  if (urls.empty()) {
    state.SkipWithError("no input");
    return;
  }
  size_t ok = 0;
  for (auto _ : state) {
    for (const auto& u : urls) {
      auto parsed = vemo::url::parse(u);
      ok += parsed.has_value();
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * urls.size()));
  state.counters["parsed"] = static_cast<double>(ok) / static_cast<double>(state.iterations());
}

void BM_UrlParseTypical(benchmark::State& state) {
  parse_all(state, typical_urls());
}
BENCHMARK(BM_UrlParseTypical);

void BM_UrlParseWpt(benchmark::State& state) {
  static const std::vector<std::string> inputs = wpt_inputs();
  parse_all(state, inputs);
}
BENCHMARK(BM_UrlParseWpt);

// For scale: GLib's RFC 3986 parser (no IDNA, no normalisation beyond its flags) on the same URLs.
void BM_GUriParseTypical(benchmark::State& state) {
  const auto& urls = typical_urls();
  size_t ok = 0;
  for (auto _ : state) {
    for (const auto& u : urls) {
      GUri* uri = g_uri_parse(u.c_str(), G_URI_FLAGS_NONE, nullptr);
      ok += uri != nullptr;
      benchmark::DoNotOptimize(uri);
      if (uri) g_uri_unref(uri);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * urls.size()));
  state.counters["parsed"] = static_cast<double>(ok) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GUriParseTypical);

}  // namespace
