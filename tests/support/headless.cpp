#include "support/headless.h"

namespace vemo::test {

std::unique_ptr<host::headless::HeadlessApp> make_headless_app(const std::filesystem::path& home,
                                                               host::Builder builder,
                                                               HeadlessOptions options) {
  auto env = options.env;
  env.try_emplace("HOME", home.string());
  builder.environment([env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  builder.resource_dir(options.resource_dir);
  auto config = config::make_app_config();
  return std::make_unique<host::headless::HeadlessApp>(
      std::move(builder), host::Context{std::move(*config), options.command_allowed});
}

}  // namespace vemo::test
