#pragma once
// A headless application whose folders all lie below a temporary home.
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "config/permissions.h"
#include "host/headless/headless_app.h"
#include "host/ipc.h"

namespace vemo::test {

struct HeadlessOptions {
  std::map<std::string, std::string> env{};  // besides HOME
  std::filesystem::path resource_dir = "/nonexistent/resources";
  // The permission check of the page bridge; the compiled tables unless a test needs another.
  bool (*command_allowed)(std::string_view, const config::Caller&) = config::command_allowed;
};

// `builder` may carry handlers and state; HOME is `home` unless `options.env` says otherwise.
std::unique_ptr<host::headless::HeadlessApp> make_headless_app(const std::filesystem::path& home,
                                                               host::Builder builder = {},
                                                               const HeadlessOptions& options = {});

// The program's own application (its builder: every command and service), headless, with every
// command allowed: for tests of the services as the page meets them.
std::unique_ptr<host::headless::HeadlessApp> make_program_app(const std::filesystem::path& home);

// Opens a window `label` showing `url`; false (with a test failure) when it cannot.
bool open_page_window(host::App& app, const std::string& label, const std::string& url);

// The permission check of tests about a service's own checks: every command is allowed.
bool allow_everything(std::string_view command, const config::Caller& caller);

// Options of a window named `label`.
host::WindowOptions window_named(std::string label, std::string title = {}, bool visible = true);

// {"ok": value} or {"err": text}, for comparing whole replies of page calls.
nlohmann::json reply_json(const host::Reply& reply);

// An event the host handed a page (the script App::emit evaluates): its name and payload.
struct PageEvent {
  std::string name;
  nlohmann::json payload;
  bool operator==(const PageEvent&) const = default;
};
// The events among `scripts` (a window's evaluated scripts), in order; `name` keeps only those.
std::vector<PageEvent> page_events(const std::vector<std::string>& scripts,
                                   std::string_view name = {});
// The channel messages among `scripts` that travelled inline (App::send_to_channel), in order.
std::vector<nlohmann::json> channel_messages(const std::vector<std::string>& scripts);

}  // namespace vemo::test
