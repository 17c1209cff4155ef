/*
 * Parses accelerator strings into modifier flags and a normalised key, checks that every
 * accelerator in a menu tree parses, and supplies the standard titles of predefined items.
 * parse_accelerator splits on '+' and reads each token before the last as a modifier and the last
 * as the key. named_key gives that key its canonical spelling when it is not a single printable
 * character. validate_menu walks submenus recursively and stops at the first bad accelerator.
 */
#include "host/menu.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace vemo::host {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // Each byte is cast to unsigned char first, since std::tolower on a negative char is undefined.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

constexpr std::array<std::string_view, 17> kNamedKeys = {
    "Escape", "Enter",    "Tab", "Space", "Backspace", "Delete", "Insert", "Home", "End",
    "PageUp", "PageDown", "Up",  "Down",  "Left",      "Right",  "Plus",   "Minus"};

// Names match without regard to case and come back in their canonical spelling, e.g. "pageup"
// gives "PageUp". Return, Esc and F1 to F24 are accepted as well.
std::optional<std::string> named_key(std::string_view token) {
  const std::string wanted = lower(token);
  for (auto name : kNamedKeys) {
    if (lower(name) == wanted) return std::string(name);
  }
  if (wanted == "return") return "Enter";
  if (wanted == "esc") return "Escape";
  // After lower-casing, a function key is f plus one or two digits. A non-digit, a leading zero
  // ("f01") or a number outside 1..24 ("f25") gives no key.
  if (wanted.size() >= 2 && wanted.size() <= 3 && wanted[0] == 'f') {
    int number = 0;
    for (char c : wanted.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24 && wanted[1] != '0') return fmt::format("F{}", number);
  }
  return std::nullopt;
}

Status validate_entries(const std::vector<MenuEntry>& entries) {
  for (const auto& entry : entries) {
    // Only custom and check items carry accelerators; separators and predefined items have nothing
    // to check.
    if (const auto* item = std::get_if<MenuItem>(&entry.value); item && item->accelerator) {
      if (auto parsed = parse_accelerator(*item->accelerator); !parsed) return fail(parsed.error());
    }
    if (const auto* check = std::get_if<CheckMenuItem>(&entry.value); check && check->accelerator) {
      if (auto parsed = parse_accelerator(*check->accelerator); !parsed) {
        return fail(parsed.error());
      }
    }
    // Recursing means a bad accelerator at any depth is reported.
    if (const auto* submenu = std::get_if<Submenu>(&entry.value)) {
      if (auto s = validate_entries(submenu->items); !s) return s;
    }
  }
  return {};
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  std::vector<std::string_view> tokens;
  size_t start = 0;
  // Splitting keeps empty tokens: "Ctrl++" gives {"Ctrl", "", ""} and "Ctrl+" gives {"Ctrl", ""}.
  while (true) {
    const size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      tokens.push_back(text.substr(start));
      break;
    }
    tokens.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  // "Ctrl++": the key itself is the plus sign.
  if (tokens.size() >= 2 && tokens.back().empty() && tokens[tokens.size() - 2].empty()) {
    tokens.pop_back();
    tokens.back() = "Plus";
  }
  // An empty text, or a trailing '+' that is not a doubled plus, leaves no key. "+" alone has
  // already become the Plus key above.
  if (tokens.empty() || tokens.back().empty()) {
    return fail(fmt::format("invalid accelerator `{}`: no key", text));
  }
  // Every token but the last is a modifier. A repeated modifier only sets its flag again, and an
  // empty token (as in "Ctrl++X") is an unknown modifier.
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string modifier = lower(tokens[i]);
    if (modifier == "cmdorctrl" || modifier == "commandorcontrol" || modifier == "ctrl" ||
        modifier == "control" || modifier == "cmd" || modifier == "command") {
      accelerator.primary = true;
    } else if (modifier == "shift") {
      accelerator.shift = true;
    } else if (modifier == "alt" || modifier == "option") {
      accelerator.alt = true;
    } else if (modifier == "super" || modifier == "meta") {
      accelerator.super = true;
    } else {
      return fail(fmt::format("invalid accelerator `{}`: unknown modifier `{}`", text, tokens[i]));
    }
  }
  const std::string_view key = tokens.back();
  // A single printable non-space character is the key itself, lower-cased, so "Ctrl+N" and
  // "ctrl+n" both give the key "n".
  if (key.size() == 1 && std::isgraph(static_cast<unsigned char>(key[0]))) {
    accelerator.key =
        std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
  } else if (auto named = named_key(key)) {
    accelerator.key = *named;
  } else {
    return fail(fmt::format("invalid accelerator `{}`: unknown key `{}`", text, key));
  }
  return accelerator;
}

std::string default_title(PredefinedKind kind, std::string_view product_name) {
  switch (kind) {
    case PredefinedKind::About:
      return fmt::format("About {}", product_name);
    case PredefinedKind::Services:
      return "Services";
    case PredefinedKind::Hide:
      return fmt::format("Hide {}", product_name);
    case PredefinedKind::HideOthers:
      return "Hide Others";
    case PredefinedKind::Quit:
      return fmt::format("Quit {}", product_name);
    case PredefinedKind::Undo:
      return "Undo";
    case PredefinedKind::Redo:
      return "Redo";
    case PredefinedKind::Cut:
      return "Cut";
    case PredefinedKind::Copy:
      return "Copy";
    case PredefinedKind::Paste:
      return "Paste";
    case PredefinedKind::SelectAll:
      return "Select All";
    case PredefinedKind::Fullscreen:
      return "Toggle Full Screen";
    case PredefinedKind::Minimize:
      return "Minimize";
    case PredefinedKind::Maximize:
      return "Zoom";
    case PredefinedKind::CloseWindow:
      return "Close Window";
  }
  // Reached only for a value outside the enumerators, which gets an empty title.
  return {};
}

Status validate_menu(const Menu& menu) {
  return validate_entries(menu.items);
}

}  // namespace vemo::host
