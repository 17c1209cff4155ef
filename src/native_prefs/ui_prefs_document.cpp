/*
 * Turns the text of ui-prefs.json into UiPrefs, and builds the text that results when one member
 * changes, without touching the file. Both parse with parse_pref_json. Reading keeps only a valid
 * theme word and port. Writing keeps the whole parsed object and replaces one key.
 */
#include "native_prefs/ui_prefs_document.h"

#include <charconv>

#include "base/pref_writer.h"
#include "native_prefs/theme.h"

namespace vemo::native_prefs {
namespace {

std::optional<uint16_t> port_of(const base::PrefValue* value) {
  if (!value || !value->is_integer()) return std::nullopt;
  // The integer is read back from its stored text, so its digits are checked here.
  const std::string& text = value->text;
  unsigned port = 0;
  // A minus sign, or more digits than fit, fails the conversion: not a port either way.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops at the first character that is not a digit, so leftover text rejects the
  // value instead of yielding a partial number.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // 0 is refused, and so is anything above 65535: 70000 converts but is not a port.
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<uint16_t>(port);
}

}  // namespace

UiPrefs parse_ui_prefs(std::string_view text) {
  UiPrefs prefs;
  auto document = base::parse_pref_json(text);
  if (!document || !document->is_object()) return prefs;
  if (const base::PrefValue* theme = document->find("theme"); theme && theme->is_string()) {
    prefs.theme = normalize_theme(theme->text);
  }
  prefs.server_port = port_of(document->find("serverPort"));
  return prefs;
}

Result<std::string> ui_prefs_with_member(std::optional<std::string_view> current,
                                         std::string_view key, base::PrefValue value) {
  base::PrefValue document = base::PrefValue::object();
  if (current) {
    if (auto parsed = base::parse_pref_json(*current); parsed && parsed->is_object()) {
      document = std::move(*parsed);
    }
  }
  document.set(key, std::move(value));
  return base::serialize_preferences(document);
}

}  // namespace vemo::native_prefs
