#include "native_prefs/ui_prefs.h"

#include <charconv>

#include "base/files.h"
#include "base/pref_writer.h"
#include "host/app.h"
#include "native_prefs/theme.h"

namespace vemo::native_prefs {
namespace {

std::optional<uint16_t> port_of(const base::PrefValue* value) {
  if (!value || !value->is_integer()) return std::nullopt;
  const std::string& text = value->text;
  unsigned port = 0;
  // A minus sign, or more digits than fit, fails the conversion: not a port either way.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<uint16_t>(port);
}

Status update_member(const host::App& app, std::string_view key, base::PrefValue value) {
  auto path = ui_prefs_path(app);
  if (!path) return fail(path.error());
  const auto current = base::read_file(*path);
  auto text = ui_prefs_with_member(
      current ? std::optional<std::string_view>(*current) : std::nullopt, key, std::move(value));
  if (!text) return fail(text.error());
  return base::write_file_atomically(*path, *text);
}

}  // namespace

Result<std::filesystem::path> ui_prefs_path(const host::App& app) {
  auto data = app.paths().app_data_dir();
  if (!data) return fail(data.error());
  return *data / "ui-prefs.json";
}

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

UiPrefs load_ui_prefs(const host::App& app) {
  auto path = ui_prefs_path(app);
  if (!path) return {};
  auto text = base::read_file(*path);
  if (!text) return {};
  return parse_ui_prefs(*text);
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

Status store_theme(const host::App& app, host::Theme theme) {
  return update_member(app, "theme", base::PrefValue::string(std::string(theme_word(theme))));
}

void remember_server_port(const host::App& app, uint16_t port) {
  (void)update_member(app, "serverPort", base::PrefValue::integer(port));
}

nlohmann::json read_ui_prefs(const host::App& app) {
  const UiPrefs prefs = load_ui_prefs(app);
  auto document = nlohmann::json::object();
  if (prefs.server_port) document["serverPort"] = *prefs.server_port;
  if (prefs.theme) document["theme"] = theme_word(*prefs.theme);
  return document;
}

}  // namespace vemo::native_prefs
