// Reads arbitrary bytes as "ui-prefs.json" and sets one member, as the program does at every
// start and on every theme change. The reader must agree with an independent JSON parser on what
// is JSON and what it says; the update must give valid JSON in the writer's layout that changes
// the one member and keeps every other member exactly.

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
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

// The other parser's reading, and whether it refused only because a number overflows the double
// it holds numbers in (the text keeps such a number exactly). It takes a NUL byte for the end of
// the text, so a text holding one is left to the strict reader alone.
struct Theirs {
  std::optional<nlohmann::json> value;
  bool overflow = false;
};

Theirs parse_theirs(std::string_view text) {
  Theirs theirs;
  if (text.find('\0') != std::string_view::npos) return theirs;
  try {
    theirs.value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::out_of_range& e) {
    theirs.overflow = e.id == 406;
  } catch (const nlohmann::json::exception&) {
    theirs.value.reset();  // not JSON to nlohmann either: nothing to compare
  }
  return theirs;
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
  const Theirs theirs = parse_theirs(input);
  if (mine && input.find('\0') != std::string_view::npos) fail("accepted a raw NUL byte", input);
  if (mine && !theirs.value && !theirs.overflow) {
    fail("accepted what the other parser refuses", input);
  }
  if (!mine && theirs.value && depth_of(*theirs.value) <= vemo::base::kMaxPrefDepth) {
    fail(("refused what the other parser accepts: " + mine.error()).c_str(), input);
  }
  if (mine && theirs.value && !same(*mine, *theirs.value)) {
    fail("reads differently from the other parser", input);
  }
  const UiPrefs before = vemo::native_prefs::parse_ui_prefs(input);
  const bool was_object = mine && mine->is_object();
  if (!was_object && before != UiPrefs{}) fail("preferences from a text that is no object", input);

  // One member update, chosen by the input's length so the seeds stay plain JSON.
  static const char* const kKeys[] = {"theme", "serverPort", "zz other", ""};
  const std::string_view key = kKeys[size % 4];
  const auto theme = size % 8 < 4 ? vemo::host::Theme::Dark : vemo::host::Theme::Light;
  const auto port = static_cast<uint16_t>(1 + size % 65535);
  PrefValue value = key == "theme"
                        ? PrefValue::string(std::string(vemo::native_prefs::theme_word(theme)))
                    : key == "serverPort" ? PrefValue::integer(port)
                                          : PrefValue::string(std::string(input.substr(0, 8)));
  // GLib's validator stops at a NUL when given a length; NUL itself is valid UTF-8.
  std::string without_nul = value.text;
  std::replace(without_nul.begin(), without_nul.end(), '\0', ' ');
  const bool value_is_utf8 =
      g_utf8_validate(without_nul.data(), static_cast<gssize>(without_nul.size()), nullptr);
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
  const Theirs their_reread = parse_theirs(out);
  if ((!their_reread.value && !their_reread.overflow) ||
      (their_reread.value && !same(*reread, *their_reread.value))) {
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
