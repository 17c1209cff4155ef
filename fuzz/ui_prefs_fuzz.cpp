// Reads arbitrary bytes as "ui-prefs.json" and sets one member, as the program does at every
// start and on every theme change. The reader must agree with an independent JSON parser on what
// is JSON and what it says; the update must give valid JSON in the writer's layout that changes
// the one member and keeps every other member exactly.

#include <glib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/pref_json.h"
#include "base/pref_writer.h"
#include "native_prefs/theme.h"
#include "native_prefs/ui_prefs.h"

namespace {

using vemo::base::PrefValue;
using vemo::native_prefs::UiPrefs;

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view output = {}) {
  std::fprintf(stderr, "ui_prefs_fuzz: %s\n  input:  %.*s\n  output: %.*s\n", what,
               static_cast<int>(input.size()), input.data(), static_cast<int>(output.size()),
               output.data());
  std::abort();
}

// Whether the other parser, which holds numbers as doubles, must refuse the text: it rejects a
// number that overflows a double.
bool has_overflowing_number(const PrefValue& value) {
  switch (value.kind) {
    case PrefValue::Kind::Number:
      return !std::isfinite(std::strtod(value.text.c_str(), nullptr));
    case PrefValue::Kind::Array:
      for (const auto& item : value.items) {
        if (has_overflowing_number(item)) return true;
      }
      return false;
    case PrefValue::Kind::Object:
      for (const auto& member : value.members) {
        if (has_overflowing_number(member.value)) return true;
      }
      return false;
    default:
      return false;
  }
}

int depth_of(const nlohmann::json& value) {
  int deepest = 0;
  if (value.is_structured()) {
    for (const auto& item : value) deepest = std::max(deepest, depth_of(item));
    return deepest + 1;
  }
  return 0;
}

bool same(const PrefValue& mine, const nlohmann::json& theirs) {
  switch (mine.kind) {
    case PrefValue::Kind::Null:
      return theirs.is_null();
    case PrefValue::Kind::Boolean:
      return theirs.is_boolean() && theirs.get<bool>() == mine.boolean;
    case PrefValue::Kind::Number:
      // Both round the same decimal text to the nearest double.
      return theirs.is_number() && std::strtod(mine.text.c_str(), nullptr) == theirs.get<double>();
    case PrefValue::Kind::String:
      return theirs.is_string() && theirs.get_ref<const std::string&>() == mine.text;
    case PrefValue::Kind::Array:
      if (!theirs.is_array() || theirs.size() != mine.items.size()) return false;
      for (size_t i = 0; i < mine.items.size(); ++i) {
        if (!same(mine.items[i], theirs[i])) return false;
      }
      return true;
    case PrefValue::Kind::Object:
      if (!theirs.is_object() || theirs.size() != mine.members.size()) return false;
      for (const auto& member : mine.members) {
        auto it = theirs.find(member.key);
        if (it == theirs.end() || !same(member.value, *it)) return false;
      }
      return true;
  }
  return false;
}

PrefValue without(PrefValue document, std::string_view key) {
  std::erase_if(document.members, [&](const auto& member) { return member.key == key; });
  return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The reader, against the other parser.
  const auto mine = vemo::base::parse_pref_json(input);
  const auto theirs = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (mine && theirs.is_discarded() && !has_overflowing_number(*mine)) {
    fail("accepted what the other parser refuses", input);
  }
  if (!mine && !theirs.is_discarded() && depth_of(theirs) <= vemo::base::kMaxPrefDepth) {
    fail(("refused what the other parser accepts: " + mine.error()).c_str(), input);
  }
  if (mine && !theirs.is_discarded() && !same(*mine, theirs)) {
    fail("reads differently from the other parser", input);
  }
  const UiPrefs before = vemo::native_prefs::parse_ui_prefs(input);
  const bool was_object = mine && mine->is_object();
  if (!was_object && before != UiPrefs{}) fail("preferences from a text that is no object", input);

  // One member update, chosen by the input's length so the seeds stay plain JSON.
  static const char* const kKeys[] = {"theme", "serverPort", "zz other", ""};
  const std::string_view key = kKeys[size % 4];
  const auto theme = size % 8 < 4 ? vemo::host::Theme::Dark : vemo::host::Theme::Light;
  const uint16_t port = static_cast<uint16_t>(1 + size % 65535);
  PrefValue value = key == "theme"
                        ? PrefValue::string(std::string(vemo::native_prefs::theme_word(theme)))
                    : key == "serverPort" ? PrefValue::integer(port)
                                          : PrefValue::string(std::string(input.substr(0, 8)));
  const bool value_is_utf8 =
      g_utf8_validate(value.text.data(), static_cast<gssize>(value.text.size()), nullptr);
  const auto written = vemo::native_prefs::ui_prefs_with_member(input, key, value);
  if (!written) {
    if (value_is_utf8) fail(("update failed: " + written.error()).c_str(), input);
    return 0;
  }
  if (!value_is_utf8) fail("wrote a string that is not UTF-8", input, *written);
  const std::string& out = *written;
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
    fail("output is not UTF-8", input, out);
  }
  const auto reread = vemo::base::parse_pref_json(out);
  if (!reread || !reread->is_object()) fail("output does not read back as an object", input, out);
  const auto their_reread = nlohmann::json::parse(out, nullptr, false);
  if ((their_reread.is_discarded() && !has_overflowing_number(*reread)) ||
      (!their_reread.is_discarded() && !same(*reread, their_reread))) {
    fail("the other parser reads the output differently", input, out);
  }
  const PrefValue* stored = reread->find(key);
  if (!stored || !(*stored == value)) fail("the member was not set", input, out);
  const PrefValue rest_before = was_object ? without(*mine, key) : PrefValue::object();
  if (!(without(*reread, key) == rest_before)) fail("other members changed", input, out);

  const UiPrefs after = vemo::native_prefs::parse_ui_prefs(out);
  const UiPrefs expected{key == "theme" ? std::optional(theme) : before.theme,
                         key == "serverPort" ? std::optional(port) : before.server_port};
  if (after != expected) fail("the preferences read back differ", input, out);

  // The layout is a fixed point: writing the same member again changes nothing.
  const auto again = vemo::native_prefs::ui_prefs_with_member(out, key, value);
  if (!again || *again != out) fail("a second write changes the text", input, out);
  return 0;
}
