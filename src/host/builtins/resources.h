#pragma once
// The images the page is handed by number: one table per window, so a page reaches only what its
// own window made, and a window's images go with it. Bounded in count and bytes per window. Menu
// nodes and tray icons are kept by their own services (menu_store, tray_service), whose limits
// are their own; all of them take their ids from next_resource_id().
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/result.h"

namespace vemo::host::builtins {

class Resource {
 public:
  virtual ~Resource() = default;
  // Named in errors: "resource 7 is not an image".
  virtual std::string_view kind() const = 0;
};

// Every resource the page is handed (image, menu, tray icon) takes its id from this one counter,
// so `resources|close` and every typed command can tell them apart.
uint64_t next_resource_id();

inline constexpr size_t kMaxResourcesPerWindow = 4096;
inline constexpr uint64_t kMaxResourceBytesPerWindow = 512ull * 1024 * 1024;

class ResourceTable {
 public:
  // The new resource's id (never reused while the program runs); `bytes` is what it holds.
  [[nodiscard]] Result<uint64_t> add(std::string_view window, std::shared_ptr<Resource> resource,
                                     uint64_t bytes = 0);
  [[nodiscard]] Result<std::shared_ptr<Resource>> get(std::string_view window, uint64_t rid) const;
  // The resource as a T, or why not ("unknown resource id 7", "resource 7 is not an image").
  template <class T>
  [[nodiscard]] Result<std::shared_ptr<T>> get_as(std::string_view window, uint64_t rid,
                                                  std::string_view article_and_kind) const {
    auto found = get(window, rid);
    if (!found) return fail(found.error());
    if (auto typed = std::dynamic_pointer_cast<T>(*found)) return typed;
    return fail(fmt::format("resource {} is not {}", rid, article_and_kind));
  }
  [[nodiscard]] Status close(std::string_view window, uint64_t rid);
  void close_window(std::string_view window);
  size_t count(std::string_view window) const;

 private:
  struct Entry {
    std::shared_ptr<Resource> resource;
    uint64_t bytes = 0;
  };
  struct WindowTable {
    std::map<uint64_t, Entry> entries;
    uint64_t bytes = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::string, WindowTable, std::less<>> windows_;
};

}  // namespace vemo::host::builtins
