#pragma once
// A stream of messages from a command back to the page (the updater's download progress), passed
// by the page as an argument made with `new vemoDesktop.Channel(onmessage)`.
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/result.h"

namespace vemo::host {

class App;

class Channel {
 public:
  // Reads the argument value ("__CHANNEL__:<id>") a page in `webview` sent.
  [[nodiscard]] static Result<Channel> from_arg(App& app, std::string webview,
                                                const nlohmann::json& arg);

  // Any thread; the page receives the messages in the order they were sent.
  void send(nlohmann::json message) const;
  uint64_t id() const { return id_; }

 private:
  Channel(App& app, std::string webview, uint64_t id);
  App* app_;
  std::string webview_;
  uint64_t id_;
  std::shared_ptr<std::atomic<uint64_t>> next_index_;
};

}  // namespace vemo::host
