#pragma once
// The host's side of the page bridge: one call from a page (an Invocation), the one reply it gets
// (through a Responder), and the handlers that answer calls.
#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

namespace vemo::host {

class App;

// One call from a page. The labels come from the host. The address is the calling document's
// location as the bridge's own script world read it when the call left: the page's scripts never
// run in that world, and a document cannot make its location name another origin, so the page
// cannot pass off another address; and it is the sender's, even while the webview is already
// loading the next document.
struct Invocation {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::string window_label;
  std::string webview_label;
  std::string url;  // the address of the page loaded in the calling webview
};

// The order in which an answer's objects list their members, where a command promises one: the
// members named come first, in this order, the others after them in key order. (The JSON value
// itself keeps its members sorted by key.) Static data, named by the command's description.
using MemberOrder = std::span<const std::string_view>;

// What a call is answered with: a value, or an error text the page's promise rejects with.
struct Reply {
  bool ok = true;
  nlohmann::json value;  // the result, or the error text as a JSON string
  MemberOrder member_order{};
};

// Sends the one reply of a call. Copyable and callable from any thread; the reply is delivered on
// the main thread. Only the first reply counts; a call whose responders are all dropped without
// replying is rejected, so a page never waits forever.
class Responder {
 public:
  using Deliver = std::function<void(Reply)>;
  Responder(App& app, std::string command, Deliver deliver);

  void resolve(nlohmann::json value = nullptr, MemberOrder member_order = {}) const;
  void reject(std::string message) const;
  void reply(Reply reply) const;
  bool replied() const { return state_->sent.load(); }

 private:
  struct State {
    App& app;
    std::string command;
    Deliver deliver;
    std::atomic<bool> sent{false};
    State(App& a, std::string c, Deliver d)
        : app(a), command(std::move(c)), deliver(std::move(d)) {}
    ~State();
    void send(Reply reply);
  };
  std::shared_ptr<State> state_;
};

// Answers calls that passed the permission check. Runs on the main thread; returns false when it
// does not know the command, which the host then answers with "Command {} not found".
using InvokeHandler = std::function<bool(App&, const Invocation&, const Responder&)>;

// A service answers the calls "plugin:<name>|<command>"; it gets the part after the bar.
using ServiceHandler =
    std::function<bool(App&, std::string_view command, const Invocation&, const Responder&)>;

std::string command_not_found(std::string_view command);

// Serialises JSON for the page; invalid UTF-8 in strings becomes U+FFFD instead of failing.
// Objects list their members as `member_order` says.
std::string to_json_text(const nlohmann::json& value, MemberOrder member_order = {});

}  // namespace vemo::host
