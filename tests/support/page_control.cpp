/*
 * The test side of a file exchange with a fixture page. Scripts go in as next.js, one at a time,
 * and results come back as JSON lines in reports.jsonl. Every waiting method rereads that file in
 * full on each poll. Calls are numbered by next_call_ and matched to reply reports by that id.
 */
#include "support/page_control.h"

#include <sstream>

#include "support/app_process.h"
#include "support/temp_dir.h"

namespace vemo::test {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<json> PageControl::reports() const {
  std::vector<json> all;
  std::istringstream in(read_file(folder_ / "reports.jsonl"));
  for (std::string line; std::getline(in, line);) {
    // Parsed without exceptions, so a line the page has only half written becomes a discarded
    // value, which the waiters' is_object checks skip.
    if (!line.empty()) all.push_back(json::parse(line, nullptr, false));
  }
  return all;
}

std::optional<json> PageControl::wait_report(const std::string& event, size_t nth,
                                             std::chrono::milliseconds timeout) const {
  std::optional<json> found;
  wait_until(
      [&] {
        size_t seen = 0;
        for (const auto& r : reports()) {
          // Example: with event "load" and nth 2, the second load report is the one kept; earlier
          // matches only raise the count.
          if (r.is_object() && r.value("event", "") == event && ++seen == nth) found = r;
        }
        return found.has_value();
      },
      timeout);
  return found;
}

void PageControl::page_runs(const std::string& script) const {
  // The page takes one script at a time; the previous one must have been fetched.
  wait_until([&] { return !fs::exists(folder_ / "next.js"); }, 10s);
  // Written under another name and then renamed, so the page never picks up a partly written
  // next.js.
  write_file(folder_ / "next.js.tmp", script);
  fs::rename(folder_ / "next.js.tmp", folder_ / "next.js");
}

int PageControl::call_async(const std::string& command, const json& args) {
  const int id = ++next_call_;
  const std::string n = std::to_string(id);
  page_runs("invoke(" + json(command).dump() + ", " + args.dump() +
            ").then(function (v) { report({event: 'reply', id: " + n +
            ", ok: v === undefined ? null : v}); }, function (e) { report({event: 'reply', id: " +
            n + ", err: String(e)}); });");
  return id;
}

std::optional<json> PageControl::wait_reply(int id, std::chrono::milliseconds timeout) const {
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
            // If the page reported the same id more than once, the last report wins.
            found = reply;
          }
        }
        return found.has_value();
      },
      timeout);
  return found;
}

json PageControl::call(const std::string& command, const json& args,
                       std::chrono::milliseconds timeout) {
  auto reply = wait_reply(call_async(command, args), timeout);
  // On timeout the error has the same {"err": ...} shape as a failed call, so callers compare one
  // kind of value.
  return reply ? *reply : json{{"err", "no reply from the page"}};
}

}  // namespace vemo::test
