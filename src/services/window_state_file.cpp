/*
 * Converts window entries to and from the JSON file and holds the logic for restoring and tracking
 * windows. parse reads each member of the top object through read_entry, which drops an entry
 * whose applied members are missing or out of range; serialize writes every member back in a fixed
 * order. plan_restore keeps the saved position only when it overlaps a monitor. Tracker keeps a
 * short history of plain geometries, from which entry picks the place a window had before it was
 * maximized or made full screen.
 */
#include "services/window_state_file.h"

#include <climits>
#include <nlohmann/json.hpp>

#include "base/json_member.h"
#include "base/strict_json.h"

namespace vemo::services::window_state {
namespace {

using nlohmann::json;

// Accepts only JSON integers from `lowest` to INT_MAX; fractions, strings and other types give
// nothing. Unsigned values are read apart so that one above LLONG_MAX is refused by the INT_MAX
// test before any signed conversion. For example, a width of 0 with lowest 1 is refused.
std::optional<int> integer(const json& entry, std::string_view key, long long lowest) {
  const json* value = base::member(entry, key);
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto n = value->get<unsigned long long>();
    if (n > static_cast<unsigned long long>(INT_MAX) || static_cast<long long>(n) < lowest) {
      return std::nullopt;
    }
    return static_cast<int>(n);
  }
  if (value->is_number_integer()) {
    const auto n = value->get<long long>();
    if (n < lowest || n < INT_MIN || n > INT_MAX) return std::nullopt;
    return static_cast<int>(n);
  }
  return std::nullopt;
}

std::optional<bool> boolean(const json& entry, std::string_view key) {
  const json* value = base::member(entry, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<Entry> read_entry(const json& value) {
  if (!value.is_object()) return std::nullopt;
  Entry entry;
  // Sizes start at 1, while positions may be any int, negative included, for monitors left of or
  // above the primary one.
  const auto width = integer(value, "width", 1);
  const auto height = integer(value, "height", 1);
  const auto x = integer(value, "x", INT_MIN);
  const auto y = integer(value, "y", INT_MIN);
  const auto prev_x = integer(value, "prev_x", INT_MIN);
  const auto prev_y = integer(value, "prev_y", INT_MIN);
  const auto maximized = boolean(value, "maximized");
  if (!width || !height || !x || !y || !prev_x || !prev_y || !maximized) return std::nullopt;
  entry.width = *width;
  entry.height = *height;
  entry.x = *x;
  entry.y = *y;
  entry.prev_x = *prev_x;
  entry.prev_y = *prev_y;
  entry.maximized = *maximized;
  // Never applied, so a missing one costs nothing.
  entry.visible = boolean(value, "visible").value_or(entry.visible);
  entry.decorated = boolean(value, "decorated").value_or(entry.decorated);
  entry.fullscreen = boolean(value, "fullscreen").value_or(entry.fullscreen);
  return entry;
}

bool overlaps(host::PhysicalPosition at, host::PhysicalSize size, const host::Monitor& monitor) {
  // In 64 bits: a saved corner near the end of the int range plus a size must not wrap.
  const long long left = at.x, top = at.y;
  const long long right = left + size.width, bottom = top + size.height;
  const long long m_left = monitor.position.x, m_top = monitor.position.y;
  const long long m_right = m_left + monitor.size.width, m_bottom = m_top + monitor.size.height;
  return left < m_right && m_left < right && top < m_bottom && m_top < bottom;
}

}  // namespace

Result<Entries> parse(std::string_view text) {
  auto document = base::parse_json_strict(text);
  if (!document) return fail(document.error());
  if (!document->is_object()) return fail("the window state is not a JSON object");
  Entries entries;
  for (const auto& [label, value] : document->items()) {
    // A bad entry is dropped alone; the other windows still restore.
    if (auto entry = read_entry(value)) entries.emplace(label, *entry);
  }
  return entries;
}

std::string serialize(const Entries& entries) {
  // ordered_json keeps insertion order, so members come out in the file's order, and labels come
  // out sorted because Entries is a std::map.
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  for (const auto& [label, e] : entries) {
    nlohmann::ordered_json value;
    value["width"] = e.width;
    value["height"] = e.height;
    value["x"] = e.x;
    value["y"] = e.y;
    value["prev_x"] = e.prev_x;
    value["prev_y"] = e.prev_y;
    value["maximized"] = e.maximized;
    value["visible"] = e.visible;
    value["decorated"] = e.decorated;
    value["fullscreen"] = e.fullscreen;
    document[label] = std::move(value);
  }
  // The replace handler substitutes invalid UTF-8 in a label instead of throwing, so writing at
  // exit cannot fail on a label.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

Restore plan_restore(const Entry& entry, const std::vector<host::Monitor>& monitors) {
  Restore restore;
  restore.size = {entry.width, entry.height};
  restore.maximize = entry.maximized;
  // A maximized window is checked at its pre-maximize corner, which is also where it returns when
  // unmaximized.
  const host::PhysicalPosition at = entry.maximized
                                        ? host::PhysicalPosition{entry.prev_x, entry.prev_y}
                                        : host::PhysicalPosition{entry.x, entry.y};
  // Example: an entry saved at (3000, 100) with size 800x600, and one monitor at (0, 0) of
  // 1920x1080. Left 3000 is not below the monitor's right edge of 1920, so no position is set.
  for (const auto& monitor : monitors) {
    if (overlaps(at, restore.size, monitor)) {
      restore.position = at;
      break;
    }
  }
  return restore;
}

void Tracker::observe(Placement now, Shape shape, Clock::time_point at) {
  // A minimized window changes nothing, so last_ and shape_ keep what was seen before it was
  // minimized.
  if (shape.minimized) return;
  last_ = now;
  const bool changed = shape.maximized || shape.fullscreen;
  // Only the first maximized or full-screen observation sets the time; later ones keep it.
  if (changed && !changed_since_) changed_since_ = at;
  shape_ = shape;
  if (changed) return;
  // A plain shape again ends the timing, so the next maximize is timed from its own start.
  changed_since_.reset();
  // The same place again: the window has been there since it first came.
  if (!plain_.empty() && plain_.back().placement == now) return;
  plain_.push_back({now, at});
  // Keeps only the kKeptPlain newest geometries.
  if (plain_.size() > kKeptPlain) plain_.pop_front();
}

std::optional<Entry> Tracker::entry(bool visible) const {
  if (!last_) return std::nullopt;
  Entry entry;
  entry.x = last_->position.x;
  entry.y = last_->position.y;
  entry.maximized = shape_.maximized;
  entry.visible = visible;
  entry.decorated = shape_.decorated;
  entry.fullscreen = shape_.fullscreen;
  Placement plain = *last_;
  // Example: plain geometries of 800x600 at (100,100) from 0 s, 800x600 at (0,0) from 1.0 s, and
  // 1920x1080 at (0,0) from 1.1 s, then maximized at 1.2 s at (0,0). Going newest first, the two
  // (0,0) entries share the final position and lie within 500 ms, so they are skipped. The
  // (100,100) one settled 1.2 s before and is taken.
  if (changed_since_ && !plain_.empty()) {
    plain = plain_.front().placement;
    for (auto it = plain_.rbegin(); it != plain_.rend(); ++it) {
      const bool settled = *changed_since_ - it->since >= kSettled;
      const bool step =
          it->placement.position == last_->position || it->placement.size == last_->size;
      if (settled || !step) {
        plain = it->placement;
        break;
      }
    }
  }
  // Size and prev come from the plain geometry even while maximized, so the window gets that size
  // back when it is unmaximized after a restore.
  entry.width = plain.size.width;
  entry.height = plain.size.height;
  entry.prev_x = plain.position.x;
  entry.prev_y = plain.position.y;
  // A maximized entry keeps x and y as last seen; a full-screen entry takes the plain place
  // instead.
  if (shape_.fullscreen) {
    entry.x = plain.position.x;
    entry.y = plain.position.y;
  }
  return entry;
}

}  // namespace vemo::services::window_state
