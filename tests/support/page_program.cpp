#include "support/page_program.h"

#include "support/server_fixture.h"

namespace vemo::test {

namespace fs = std::filesystem;
using nlohmann::json;

PageProgram::PageProgram(AppOptions options) {
  fs::create_directories(home_);
  fs::create_directories(control_);
  prefer_random_port(home_);
  if (!options.executable) {
    options.executable = make_bundle_copy(root_.path() / "bundle", "window-pages.cjs");
  }
  executable_ = *options.executable;
  options.env["VEMO_TEST_CONTROL"] = control_.string();
  app_ = std::make_unique<AppProcess>(home_, std::move(options));
  // Shown too: the window is raised and given the keyboard when it is revealed, which would take
  // both from a dialog a test opened before that (a slow, sanitised build loads first).
  started_ = wait_report("load", 1, 40s).has_value() && app_->wait_for_log("window shown", 40s);
}

}  // namespace vemo::test
