#pragma once
// A headless application whose folders all lie below a temporary home.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "host/headless/headless_app.h"

namespace vemo::test {

struct HeadlessOptions {
  std::map<std::string, std::string> env{};  // besides HOME
  std::filesystem::path resource_dir = "/nonexistent/resources";
};

// `builder` may carry handlers and state; HOME is `home` unless `options.env` says otherwise.
std::unique_ptr<host::headless::HeadlessApp> make_headless_app(const std::filesystem::path& home,
                                                               host::Builder builder = {},
                                                               HeadlessOptions options = {});

}  // namespace vemo::test
