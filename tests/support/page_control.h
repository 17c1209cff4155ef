#pragma once
// The test's side of a fixture page's control folder (VEMO_TEST_CONTROL): the page appends what
// it sees to reports.jsonl, one JSON object a line, and runs each script the test leaves there as
// next.js.
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vemo::test {

class PageControl {
 public:
  explicit PageControl(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }

  // Every report of the page, oldest first; the `nth` of kind `event`, waiting for it.
  std::vector<nlohmann::json> reports() const;
  std::optional<nlohmann::json> wait_report(
      const std::string& event, size_t nth = 1,
      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // The page runs `script` (page world, with its helpers report() and invoke()).
  void page_runs(const std::string& script) const;

  // The page calls `command` with `args`; returns the call's number for wait_reply().
  int call_async(const std::string& command, const nlohmann::json& args = nlohmann::json::object());
  // {"ok": value} or {"err": text} for call `id`, or nothing after `timeout`.
  std::optional<nlohmann::json> wait_reply(
      int id, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Both at once.
  nlohmann::json call(const std::string& command,
                      const nlohmann::json& args = nlohmann::json::object(),
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  std::filesystem::path folder_;
  int next_call_ = 0;
};

}  // namespace vemo::test
