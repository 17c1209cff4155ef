#pragma once
// The desktop's notification server, played for tests: a private session bus (a dbus-daemon of the
// test's own, with nothing activatable on it, so a test sees exactly the servers it starts), and a
// stand-in org.freedesktop.Notifications server on it that records every call.
#include <gio/gio.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace vemo::test {

// DBUS_SESSION_BUS_ADDRESS names this bus while the object lives. Create it before anything in
// the process connects to the session bus, and let it outlive every connection to it.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  TempDir dir_{"vemo-bus"};
  std::optional<ChildProcess> daemon_;
  std::string address_;
  std::optional<std::string> old_address_;
};

// Served on the thread's default main context: the test's loop must run for it to answer.
class FakeNotificationServer {
 public:
  struct Options {
    std::vector<std::string> capabilities = {"actions", "body", "body-markup"};
    // Takes every call and never answers (a hung server).
    bool silent = false;
  };
  struct Notification {
    uint32_t id = 0;
    std::string app_name;
    uint32_t replaces_id = 0;
    std::string icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;          // key, label, key, label, ...
    std::map<std::string, std::string> hints;  // name -> GVariant text form
  };

  // A notification whose summary is "click <key>" gets its action <key> invoked once shown, and
  // is then closed as dismissed: the user's click, played without a display.
  explicit FakeNotificationServer(const std::string& bus_address, Options options);
  explicit FakeNotificationServer(const std::string& bus_address)
      : FakeNotificationServer(bus_address, Options{}) {}
  ~FakeNotificationServer();
  FakeNotificationServer(const FakeNotificationServer&) = delete;
  FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

  const std::vector<Notification>& notified() const { return notified_; }
  const std::vector<uint32_t>& close_calls() const { return close_calls_; }
  int capability_calls() const { return capability_calls_; }
  // Signals, as the server sends them.
  void invoke_action(uint32_t id, const std::string& key);
  void closed(uint32_t id, uint32_t reason);
  // The same signals from another client of the bus, sent to the last caller alone.
  void forge_signals(uint32_t id, const std::string& key);

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  void handle(const std::string& method, GVariant* params, GDBusMethodInvocation* invocation);

  Options options_;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  uint32_t next_id_ = 1;
  std::vector<Notification> notified_;
  std::vector<uint32_t> close_calls_;
  int capability_calls_ = 0;
  std::vector<GDBusMethodInvocation*> held_;
  std::string bus_address_;
  std::string last_caller_;
};

}  // namespace vemo::test
