#pragma once
// The real program under Xvfb on the "window-pages.cjs" fixture server, whose page reports to
// the test and runs the scripts the test hands it: for tests that drive the page's commands.
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/page_control.h"
#include "support/temp_dir.h"

namespace vemo::test {

class PageProgram {
 public:
  // Starts the program (with `options`' arguments and environment added) and waits until its
  // page has loaded and its window is shown; check started() before going on.
  explicit PageProgram(AppOptions options = {});

  bool started() const { return started_; }
  AppProcess& app() { return *app_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& control() const { return control_; }
  const std::filesystem::path& executable() const { return executable_; }

  // The page's control folder's, below.
  std::vector<nlohmann::json> reports() const { return page_.reports(); }
  std::optional<nlohmann::json> wait_report(const std::string& event, size_t nth = 1,
                                            std::chrono::milliseconds timeout = 20s) const {
    return page_.wait_report(event, nth, timeout);
  }
  void page_runs(const std::string& script) const { page_.page_runs(script); }
  int call_async(const std::string& command,
                 const nlohmann::json& args = nlohmann::json::object()) {
    return page_.call_async(command, args);
  }
  std::optional<nlohmann::json> wait_reply(int id, std::chrono::milliseconds timeout = 20s) const {
    return page_.wait_reply(id, timeout);
  }
  nlohmann::json call(const std::string& command,
                      const nlohmann::json& args = nlohmann::json::object(),
                      std::chrono::milliseconds timeout = 20s) {
    return page_.call(command, args, timeout);
  }

 private:
  TempDir root_;
  std::filesystem::path home_ = root_.path() / "home";
  std::filesystem::path control_ = root_.path() / "control";
  std::filesystem::path executable_;
  PageControl page_{control_};
  std::unique_ptr<AppProcess> app_;
  bool started_ = false;
};

}  // namespace vemo::test
