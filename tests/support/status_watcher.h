#pragma once
// The status area's watcher, played for tests: org.kde.StatusNotifierWatcher on a given bus, run
// on a thread of its own (the test's thread waits and calls without a main loop). It records the
// items that register (where a host finds each: a bus name and an object path, as real watchers
// read a registration), the signals they send and the moment bus names go away, and calls the
// items as a status-area host would.
#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vemo::test {

// Where a host finds an item: a registration by bus name means that name's /StatusNotifierItem; a
// registration by object path means that object on the caller's own connection.
struct StatusItem {
  std::string bus;
  std::string path;
  bool operator==(const StatusItem&) const = default;
};

class FakeStatusWatcher {
 public:
  explicit FakeStatusWatcher(const std::string& bus_address);
  ~FakeStatusWatcher();
  FakeStatusWatcher(const FakeStatusWatcher&) = delete;
  FakeStatusWatcher& operator=(const FakeStatusWatcher&) = delete;

  bool ready() const { return ready_; }
  // Every registration, in order.
  std::vector<StatusItem> registered() const;
  // "<sender> <path> <signal>" for every item signal seen, in order.
  std::vector<std::string> signals_seen() const;
  // The unique name that owns `name` (signals come from it), or "".
  std::string owner(const std::string& name) const;
  // Whether `name` had an owner and has lost it.
  bool gone(const std::string& name) const;

  // A property of `item`, or nothing when the call fails.
  GVariant* item_property(const StatusItem& item, const std::string& property) const;
  // Calls `method` of `interface` on `path` of `name` (params floating), returning the reply
  // or nothing.
  GVariant* call(const std::string& name, const std::string& path, const std::string& interface,
                 const std::string& method, GVariant* params) const;

 private:
  void run(const std::string& address);

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;  // the test thread's calls go through it too
  bool ready_ = false;
  mutable std::mutex mutex_;
  std::vector<StatusItem> registered_;
  std::vector<std::string> signals_;
  std::vector<std::string> gone_;
};

}  // namespace vemo::test
