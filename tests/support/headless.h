#pragma once
// A headless application whose folders all lie below a temporary home.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "config/permissions.h"
#include "host/headless/headless_app.h"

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

}  // namespace vemo::test
