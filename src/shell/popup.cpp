#include "shell/popup.h"

#include <fmt/format.h>

#include "host/app.h"
#include "logging/desktop_log.h"

namespace vemo::shell::popup {
namespace {

std::optional<host::PredefinedKind> predefined_kind(std::string_view name) {
  using K = host::PredefinedKind;
  if (name == "Cut") return K::Cut;
  if (name == "Copy") return K::Copy;
  if (name == "Paste") return K::Paste;
  if (name == "Undo") return K::Undo;
  if (name == "Redo") return K::Redo;
  if (name == "SelectAll") return K::SelectAll;
  return std::nullopt;
}

// Empties the slot when it still holds this request's sending end. A request that started
// meanwhile has put its own there, and emptying it would lose that request's choice.
void release_slot(host::App& app, const TextChannel& channel) {
  auto selection = app.try_state<PopupMenuSelection>();
  if (!selection) return;
  std::lock_guard lock((*selection)->mutex);
  if ((*selection)->sender && (*selection)->sender->belongs_to(channel)) {
    (*selection)->sender.reset();
  }
}

void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Characters a log reader could not see: controls and the invisible format characters.
bool invisible(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

}  // namespace

std::string native_item_id(uint64_t nonce, std::string_view id) {
  return fmt::format("popup:{}:{}", nonce, id);
}

Result<std::vector<host::MenuEntry>> build_popup_items(host::App& app, uint64_t nonce,
                                                       const std::vector<PopupMenuEntry>& entries) {
  std::vector<host::MenuEntry> built;
  built.reserve(entries.size());
  for (const auto& entry : entries) {
    if (const auto* item = std::get_if<PopupItem>(&entry.value)) {
      std::string id = native_item_id(nonce, item->id);
      if (item->checked) {
        built.push_back(
            {host::CheckMenuItem{std::move(id), item->text, item->enabled, *item->checked}});
      } else {
        built.push_back({host::MenuItem{std::move(id), item->text, item->enabled, std::nullopt}});
      }
    } else if (std::holds_alternative<PopupSeparator>(entry.value)) {
      built.push_back({host::MenuSeparator{}});
    } else if (const auto* submenu = std::get_if<PopupSubmenu>(&entry.value)) {
      auto items = build_popup_items(app, nonce, submenu->items);
      if (!items) return fail(items.error());
      built.push_back({host::Submenu{submenu->text, submenu->enabled, std::move(*items)}});
    } else if (const auto* predefined = std::get_if<PopupPredefined>(&entry.value)) {
      if (auto kind = predefined_kind(predefined->item)) {
        built.push_back({host::PredefinedMenuItem{*kind, predefined->text}});
      }
    }
  }
  return built;
}

std::optional<std::string> TextChannel::receive(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return !texts_.empty() || closed_; });
  if (texts_.empty()) return std::nullopt;
  std::string text = std::move(texts_.front());
  texts_.pop_front();
  return text;
}

void TextChannel::push(std::string text) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    texts_.push_back(std::move(text));
  }
  changed_.notify_all();
}

void TextChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

void forward_popup_choice(host::App& app, const std::string& native_id) {
  auto selection = app.try_state<PopupMenuSelection>();
  if (!selection) return;
  std::lock_guard lock((*selection)->mutex);
  if ((*selection)->sender) (*selection)->sender->send(native_id);
}

Result<nlohmann::json> show_popup_menu(host::App& app, const host::Window& window,
                                       const std::vector<PopupMenuEntry>& items,
                                       std::optional<host::Point> at) {
  const uint64_t nonce = NEXT_NONCE.fetch_add(1);
  auto built = build_popup_items(app, nonce, items);
  if (!built) return fail(built.error());

  auto channel = std::make_shared<TextChannel>();
  // Stays here when the slot cannot take it: then no choice can arrive and the wait runs out.
  auto sender = std::make_unique<TextChannel::Sender>(channel);
  if (auto selection = app.try_state<PopupMenuSelection>()) {
    std::lock_guard lock((*selection)->mutex);
    // An earlier request still waiting loses its sending end, which ends its wait.
    (*selection)->sender = std::move(sender);
  }
  struct SlotRelease {
    host::App& app;
    const TextChannel& channel;
    ~SlotRelease() { release_slot(app, channel); }
  } slot_release{app, *channel};

  logging::desktop_log(app, fmt::format("popup #{} open ({} entries)", nonce, items.size()));
  const auto opened = std::chrono::steady_clock::now();
  auto shown = app.popup_menu(window, host::Menu{std::move(*built)}, at);
  const auto open_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - opened)
                           .count();
  logging::desktop_log(app, fmt::format("popup #{} closed after {}ms", nonce, open_ms));
  if (!shown) return fail(shown.error());

  const std::string prefix = fmt::format("popup:{}:", nonce);
  std::optional<std::string> selection;
  if (auto text = channel->receive(kSelectionWait); text && text->starts_with(prefix)) {
    selection = text->substr(prefix.size());
  }
  release_slot(app, *channel);

  logging::desktop_log(
      app, fmt::format("popup #{} selected {}", nonce,
                       selection ? "Some(" + debug_quoted(*selection) + ")" : std::string("None")));
  if (!selection) return nlohmann::json(nullptr);
  return nlohmann::json(*selection);
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (invisible(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
        } else {
          append_code_point(out, c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace vemo::shell::popup
