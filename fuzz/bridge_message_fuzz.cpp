// Reads arbitrary bytes as a message posted to the page bridge. Whatever reads must survive a
// round trip through the host's own JSON writer, text the strict reader accepts must read to
// exactly what the plain JSON reader gives, and a reply written for any value must be JSON again.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/strict_json.h"
#include "host/bridge_script.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "bridge_message_fuzz: %s\n  input: %.*s\n", what,
               static_cast<int>(input.size()), input.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vemo::host::bridge::read_message;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto message = read_message(input);

  const auto plain = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (!plain.is_discarded() && plain.is_array() && plain.size() == 3 && plain[0].is_string() &&
      plain[1].is_string()) {
    // Only a member given twice or nesting beyond the bound may refuse what the plain reader takes.
    if (!message && vemo::base::parse_json_strict(input))
      fail("text the JSON reader accepts is refused", input);
    if (!message) return 0;
    if (nlohmann::json(message->url) != plain[0] || nlohmann::json(message->command) != plain[1] ||
        message->args != plain[2])
      fail("text the JSON reader accepts reads differently", input);
  }
  if (!message) return 0;

  const nlohmann::json again_text = {message->url, message->command, message->args};
  const auto again = read_message(vemo::host::to_json_text(again_text));
  if (!again) fail("a message written back is refused", input);
  if (again->url != message->url || again->command != message->command ||
      again->args != message->args)
    fail("a message written back reads differently", input);

  for (bool ok : {true, false}) {
    const std::string reply = vemo::host::bridge::reply_text({ok, message->args});
    const auto parsed = nlohmann::json::parse(reply, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array() || parsed.size() != 2 ||
        parsed[0] != (ok ? 1 : 0))
      fail("a reply is not JSON", input);
  }
  return 0;
}
