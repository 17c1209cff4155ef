#pragma once
// Popup menus described by the page: the description it sends, the native menu made from it, and
// the hand-over of the user's choice from the menu-event handler to the waiting request.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "host/menu.h"

namespace vemo::host {
class App;
class Window;
}  // namespace vemo::host

namespace vemo::shell::popup {

// --- the page's description ---

struct PopupMenuEntry;

struct PopupItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<bool> checked;  // present: a check item
};

struct PopupSeparator {};

struct PopupSubmenu {
  std::string text;
  bool enabled = true;
  std::vector<PopupMenuEntry> items;
};

struct PopupPredefined {
  std::string item;  // "Cut", "Copy", "Paste", "Undo", "Redo" or "SelectAll"; others are skipped
  std::optional<std::string> text;
};

struct PopupMenuEntry {
  std::variant<PopupItem, PopupSeparator, PopupSubmenu, PopupPredefined> value;
};

// Reads the value of "items": an array of entries tagged by "kind". Members besides those of the
// kind are ignored. The message names the entry's place and the offending member or kind.
// Duplicate members cannot be seen in a parsed value: read the text for those.
Result<std::vector<PopupMenuEntry>> read_popup_entries(const nlohmann::json& items);
// The same from JSON text, where a member given twice is an error too.
Result<std::vector<PopupMenuEntry>> read_popup_entries(std::string_view json_text);

// Reads the value of "at": {"x": number, "y": number}.
Result<host::Point> read_popup_position(const nlohmann::json& at);

// The arguments of "show_popup_menu".
struct ShowPopupMenuArgs {
  std::vector<PopupMenuEntry> items;
  std::optional<host::Point> at;
};

// Reads "items" (required) and then "at" (optional; null means absent) from the argument object.
// Errors read "invalid args `KEY` for command `show_popup_menu`: REASON".
Result<ShowPopupMenuArgs> read_show_popup_menu_args(const nlohmann::json& args);
// The same from the argument object's JSON text, which also catches members given twice.
Result<ShowPopupMenuArgs> read_show_popup_menu_args_text(std::string_view args_text);

// --- the native menu ---

// Popup request numbers: the first popup of the process is 1.
inline std::atomic<uint64_t> NEXT_NONCE{1};

// "popup:{nonce}:{id}"
std::string native_item_id(uint64_t nonce, std::string_view id);

// The host's menu entries for `entries`, every item named with native_item_id and `nonce`.
// Predefined entries with an unknown name are left out.
Result<std::vector<host::MenuEntry>> build_popup_items(host::App& app, uint64_t nonce,
                                                       const std::vector<PopupMenuEntry>& entries);

// --- the hand-over ---

// A channel of texts with one receiving and one sending end. The channel closes when its sending
// end is destroyed; a receiver waiting on a closed, empty channel returns at once.
class TextChannel {
 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<TextChannel> channel) : channel_(std::move(channel)) {}
    ~Sender() { channel_->close(); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    void send(std::string text) { channel_->push(std::move(text)); }
    bool belongs_to(const TextChannel& channel) const { return channel_.get() == &channel; }

   private:
    std::shared_ptr<TextChannel> channel_;
  };

  // One text, or nothing when the channel is closed and empty or `timeout` passes.
  std::optional<std::string> receive(std::chrono::milliseconds timeout);

 private:
  void push(std::string text);
  void close();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> texts_;
  bool closed_ = false;
};

// The slot between the menu-event handler and the popup request that waits for the user: it
// holds that request's sending end, or nothing.
class PopupMenuSelection {
 public:
  std::mutex mutex;
  std::unique_ptr<TextChannel::Sender> sender;
};

// The menu-event handler's part: sends `native_id` through the waiting request's sending end, if
// there is one. Main thread.
void forward_popup_choice(host::App& app, const std::string& native_id);

// --- the command ---

// How long a request waits for the chosen identifier once its menu has closed: the report of a
// choice may come after the menu has gone.
inline constexpr std::chrono::milliseconds kSelectionWait{400};

// Shows `items` as a context menu of `window` and replies the chosen entry's "id", or null. Blocks
// until the menu has been dismissed and the choice has arrived: call it from a worker thread.
Result<nlohmann::json> show_popup_menu(host::App& app, const host::Window& window,
                                       const std::vector<PopupMenuEntry>& items,
                                       std::optional<host::Point> at);

// `text` as a double-quoted string with backslash escapes, as the log shows a selection.
std::string debug_quoted(std::string_view text);

}  // namespace vemo::shell::popup
