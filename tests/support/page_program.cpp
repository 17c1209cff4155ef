#include "support/page_program.h"

#include <sstream>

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
  started_ = wait_report("load", 1, 40s).has_value();
}

std::vector<json> PageProgram::reports() const {
  std::vector<json> all;
  std::istringstream in(read_file(control_ / "reports.jsonl"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) all.push_back(json::parse(line, nullptr, false));
  }
  return all;
}

std::optional<json> PageProgram::wait_report(const std::string& event, size_t nth,
                                             std::chrono::milliseconds timeout) const {
  std::optional<json> found;
  wait_until(
      [&] {
        size_t seen = 0;
        for (const auto& r : reports()) {
          if (r.is_object() && r.value("event", "") == event && ++seen == nth) found = r;
        }
        return found.has_value();
      },
      timeout);
  return found;
}

void PageProgram::page_runs(const std::string& script) {
  // The page takes one script at a time; the previous one must have been fetched.
  wait_until([&] { return !fs::exists(control_ / "next.js"); }, 10s);
  write_file(control_ / "next.js.tmp", script);
  fs::rename(control_ / "next.js.tmp", control_ / "next.js");
}

int PageProgram::call_async(const std::string& command, const json& args) {
  const int id = ++next_call_;
  const std::string n = std::to_string(id);
  page_runs("invoke(" + json(command).dump() + ", " + args.dump() +
            ").then(function (v) { report({event: 'reply', id: " + n +
            ", ok: v === undefined ? null : v}); }, function (e) { report({event: 'reply', id: " +
            n + ", err: String(e)}); });");
  return id;
}

std::optional<json> PageProgram::wait_reply(int id, std::chrono::milliseconds timeout) const {
  std::optional<json> found;
  wait_until(
      [&] {
        for (const auto& r : reports()) {
          if (r.is_object() && r.value("event", "") == "reply" && r.value("id", 0) == id) {
            json reply = json::object();
            if (r.contains("err")) {
              reply["err"] = r["err"];
            } else {
              reply["ok"] = r.contains("ok") ? r["ok"] : json(nullptr);
            }
            found = reply;
          }
        }
        return found.has_value();
      },
      timeout);
  return found;
}

json PageProgram::call(const std::string& command, const json& args,
                       std::chrono::milliseconds timeout) {
  auto reply = wait_reply(call_async(command, args), timeout);
  return reply ? *reply : json{{"err", "no reply from the page"}};
}

}  // namespace vemo::test
