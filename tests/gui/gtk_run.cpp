/*
 * Gives a builder an environment in which HOME is the given path and every other variable is
 * unset, and runs the GTK application made from such a builder, reporting a creation failure as a
 * test failure with -1.
 */
#include "gui/gtk_run.h"

#include <gtest/gtest.h>

#include "config/context.h"
#include "host/gtk/gtk_app.h"

namespace vemo::test {

host::Builder builder_at_home(const std::filesystem::path& home) {
  host::Builder builder;
  builder.environment([home = home.string()](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home;
    return std::nullopt;
  });
  return builder;
}

int run_gtk_app(host::Builder builder) {
  auto app = host::gtk::GtkApp::create(std::move(builder), *config::make_context());
  if (!app) {
    ADD_FAILURE() << app.error();
    return -1;
  }
  return (*app)->run();
}

}  // namespace vemo::test
