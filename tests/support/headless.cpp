/*
 * Test helpers around the headless host. They build a HeadlessApp whose environment lookup is a
 * fixed map, with HOME defaulting to a test folder, and they open windows. They also turn host
 * output back into JSON that tests can compare. page_events and channel_messages read the scripts
 * a window evaluated and undo two layers of encoding: a JSON string literal whose content is
 * itself JSON.
 */
#include "support/headless.h"

#include <gtest/gtest.h>

#include "app/run.h"
#include "config/context.h"

namespace vemo::test {

std::unique_ptr<host::headless::HeadlessApp> make_headless_app(const std::filesystem::path& home,
                                                               host::Builder builder,
                                                               const HeadlessOptions& options) {
  auto env = options.env;
  // try_emplace keeps a HOME given in options.env, so `home` is only the default.
  env.try_emplace("HOME", home.string());
  // The lambda holds its own copy of the map, so lookups keep working after this frame is gone; a
  // name not in the map yields nullopt.
  builder.environment([env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  builder.resource_dir(options.resource_dir);
  auto context = *config::make_context();
  context.command_allowed = options.command_allowed;
  return std::make_unique<host::headless::HeadlessApp>(std::move(builder), std::move(context));
}

std::unique_ptr<host::headless::HeadlessApp> make_program_app(const std::filesystem::path& home) {
  return make_headless_app(home, app::make_builder(app::LaunchValues{"token", "instance"}).value(),
                           {.command_allowed = allow_everything});
}

bool open_page_window(host::App& app, const std::string& label, const std::string& url) {
  host::WindowOptions options;
  options.label = label;
  options.url = url;
  auto made = app.create_window(options);
  // EXPECT_TRUE is non-fatal, so the test goes on and the caller uses the return value to decide
  // whether to stop.
  EXPECT_TRUE(made) << made.error();
  return made.has_value();
}

bool allow_everything(std::string_view, const config::Caller&) {
  return true;
}

host::WindowOptions window_named(std::string label, std::string title, bool visible) {
  host::WindowOptions options;
  options.label = std::move(label);
  options.title = std::move(title);
  options.visible = visible;
  return options;
}

nlohmann::json reply_json(const host::Reply& reply) {
  return reply.ok ? nlohmann::json{{"ok", reply.value}} : nlohmann::json{{"err", reply.value}};
}

std::vector<PageEvent> page_events(const std::vector<std::string>& scripts, std::string_view name) {
  // window.__vemoBridge&&window.__vemoBridge.emit("<[1,name,payload] as JSON text>")
  static const std::string prefix = "window.__vemoBridge&&window.__vemoBridge.emit(";
  std::vector<PageEvent> events;
  for (const auto& script : scripts) {
    if (!script.starts_with(prefix) || !script.ends_with(")")) continue;
    // Stripping the prefix and the closing ")" leaves a JSON string literal. Parsing without
    // exceptions turns malformed text into a discarded value, which fails is_string and is
    // skipped.
    const auto text = nlohmann::json::parse(
        script.substr(prefix.size(), script.size() - prefix.size() - 1), nullptr, false);
    if (!text.is_string()) continue;
    const auto message = nlohmann::json::parse(text.get<std::string>(), nullptr, false);
    // Example: emit("[1,\"saved\",{\"n\":2}]") gives name "saved" and payload {"n":2}; an array of
    // another length, or with a first element other than 1, is skipped.
    if (!message.is_array() || message.size() != 3 || message[0] != 1) continue;
    PageEvent event{message[1].get<std::string>(), message[2]};
    if (name.empty() || event.name == name) events.push_back(std::move(event));
  }
  return events;
}

std::vector<nlohmann::json> channel_messages(const std::vector<std::string>& scripts) {
  // window.__vemoBridge&&window.__vemoBridge.channel(<id>,<index>,"<message as JSON text>")
  static const std::string prefix = "window.__vemoBridge&&window.__vemoBridge.channel(";
  std::vector<nlohmann::json> messages;
  for (const auto& script : scripts) {
    if (!script.starts_with(prefix) || !script.ends_with(")")) continue;
    // The message is the first quoted argument, so the numeric id and index before it are passed
    // over.
    const size_t quote = script.find('"', prefix.size());
    if (quote == std::string::npos) continue;
    const auto text =
        nlohmann::json::parse(script.substr(quote, script.size() - quote - 1), nullptr, false);
    // The inner parse uses exceptions, so a malformed message throws instead of being skipped.
    if (text.is_string()) messages.push_back(nlohmann::json::parse(text.get<std::string>()));
  }
  return messages;
}

}  // namespace vemo::test
