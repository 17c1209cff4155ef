#include "support/headless.h"

#include "config/context.h"

namespace vemo::test {

std::unique_ptr<host::headless::HeadlessApp> make_headless_app(const std::filesystem::path& home,
                                                               host::Builder builder,
                                                               const HeadlessOptions& options) {
  auto env = options.env;
  env.try_emplace("HOME", home.string());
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

}  // namespace vemo::test
