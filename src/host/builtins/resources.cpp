// The "resources" service and the per-window resource table.
#include "host/builtins/resources.h"

#include <atomic>

#include "host/app.h"
#include "host/builtins/menu_service.h"
#include "host/builtins/replies.h"
#include "host/builtins/services.h"
#include "host/builtins/tray_service.h"

namespace vemo::host::builtins {

namespace {
std::string unknown(uint64_t rid) {
  return fmt::format("unknown resource id {}", rid);
}
}  // namespace

Result<uint64_t> ResourceTable::add(std::string_view window, std::shared_ptr<Resource> resource,
                                    uint64_t bytes) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  // A window gets its table on its first add; get, close and count never create one.
  if (it == windows_.end()) it = windows_.emplace(std::string(window), WindowTable{}).first;
  WindowTable& table = it->second;
  if (table.entries.size() >= kMaxResourcesPerWindow) {
    return fail(fmt::format("too many resources (at most {} per window); close some first",
                            kMaxResourcesPerWindow));
  }
  // The limit is compared on the remaining room, not on table.bytes + bytes, so a huge `bytes`
  // cannot overflow. table.bytes never exceeds the limit, so the subtraction is safe. Example:
  // with 500 MiB held, a 20 MiB add fails because 20 MiB > 12 MiB.
  if (bytes > kMaxResourceBytesPerWindow - table.bytes) {
    return fail(fmt::format("the window's resources would hold more than {} MiB; close some first",
                            kMaxResourceBytesPerWindow / (uint64_t{1024} * 1024)));
  }
  // The id is taken only after both checks pass, so a refused add uses no id.
  const uint64_t rid = next_resource_id();
  table.entries.emplace(rid, Entry{std::move(resource), bytes});
  table.bytes += bytes;
  return rid;
}

Result<std::shared_ptr<Resource>> ResourceTable::get(std::string_view window, uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return fail(unknown(rid));
  auto entry = it->second.entries.find(rid);
  // Another window's resource is as unknown here as one never made.
  if (entry == it->second.entries.end()) return fail(unknown(rid));
  return entry->second.resource;
}

Status ResourceTable::close(std::string_view window, uint64_t rid) {
  std::shared_ptr<Resource> doomed;  // released after the lock
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return fail(unknown(rid));
  auto entry = it->second.entries.find(rid);
  if (entry == it->second.entries.end()) return fail(unknown(rid));
  // The last table reference moves into `doomed`, which was declared before the guard. Locals die
  // in reverse order, so the resource's destructor runs after the mutex is released.
  doomed = std::move(entry->second.resource);
  it->second.bytes -= entry->second.bytes;
  it->second.entries.erase(entry);
  return {};
}

void ResourceTable::close_window(std::string_view window) {
  // Declared before the guard so that the moved-out table, with every resource in it, is destroyed
  // after the mutex unlocks.
  WindowTable doomed;
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  doomed = std::move(it->second);
  windows_.erase(it);
}

size_t ResourceTable::count(std::string_view window) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  return it == windows_.end() ? 0 : it->second.entries.size();
}

uint64_t next_resource_id() {
  // Starts at 1, so no id is 0. fetch_add gives each caller on any thread a distinct value;
  // relaxed order is enough because only uniqueness matters.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {

using nlohmann::json;

const CommandDef kCommands[] = {
    {"close",
     {{"rid", ArgType::Number, false, check_rid}},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       const auto rid = c.value("rid").get<uint64_t>();
       // Menus and tray icons are kept by their own services under ids from the same counter.
       if (close_menu_resource(c.app(), c.window_label(), rid) ||
           close_tray_resource(c.app(), c.window_label(), rid)) {
         return nullptr;
       }
       auto table = VEMO_TRY(c.app().try_state<ResourceTable>());
       VEMO_TRY(table->close(c.window_label(), rid));
       return nullptr;
     }},
};

}  // namespace

std::span<const CommandDef> resources_commands() {
  return kCommands;
}

}  // namespace vemo::host::builtins
