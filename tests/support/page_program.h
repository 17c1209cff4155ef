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
#include "support/temp_dir.h"

namespace vemo::test {

class PageProgram {
 public:
  // Starts the program (with `options`' arguments and environment added) and waits until its
  // page has loaded; check started() before going on.
  explicit PageProgram(AppOptions options = {});

  bool started() const { return started_; }
  AppProcess& app() { return *app_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& control() const { return control_; }
  const std::filesystem::path& executable() const { return executable_; }

  // Every report of the page, oldest first; the `nth` of kind `event`, waiting for it.
  std::vector<nlohmann::json> reports() const;
  std::optional<nlohmann::json> wait_report(const std::string& event, size_t nth = 1,
                                            std::chrono::milliseconds timeout = 20s) const;
  // The page runs `script` (page world, with its helpers report() and invoke()).
  void page_runs(const std::string& script);

  // The page calls `command` with `args`; returns the call's number for wait_reply().
  int call_async(const std::string& command, const nlohmann::json& args = nlohmann::json::object());
  // {"ok": value} or {"err": text} for call `id`, or nothing after `timeout`.
  std::optional<nlohmann::json> wait_reply(int id, std::chrono::milliseconds timeout = 20s) const;
  // Both at once.
  nlohmann::json call(const std::string& command,
                      const nlohmann::json& args = nlohmann::json::object(),
                      std::chrono::milliseconds timeout = 20s);

 private:
  TempDir root_;
  std::filesystem::path home_ = root_.path() / "home";
  std::filesystem::path control_ = root_.path() / "control";
  std::filesystem::path executable_;
  std::unique_ptr<AppProcess> app_;
  bool started_ = false;
  int next_call_ = 0;
};

}  // namespace vemo::test
