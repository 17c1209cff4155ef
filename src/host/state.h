#pragma once
// Shared application state, one value per type, owned by the host for the life of the process.
// Each value guards itself; the registry only guards its own map.
#include <any>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "base/result.h"

namespace vemo::host {

class StateRegistry {
 public:
  // Registers `value` unless a value of the same type is already there; true when it was added.
  // By value and moved into the std::any, whose converting constructor clang-tidy does not follow.
  template <class T>
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered value, or "not registered".
  template <class T>
  [[nodiscard]] Result<std::shared_ptr<T>> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return fail("not registered");
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  template <class T>
  bool has() const {
    std::lock_guard lock(mutex_);
    return values_.contains(std::type_index(typeid(T)));
  }

  // Drops every value, newest type order unspecified; the host calls this once at the very end.
  void clear() {
    std::unordered_map<std::type_index, std::any> doomed;
    {
      std::lock_guard lock(mutex_);
      doomed.swap(values_);
    }
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> values_;
};

}  // namespace vemo::host
