// Reads arbitrary bytes as the arguments of "show_popup_menu", the way the program reads a page's
// message: the text through the strict JSON reader, then the command's reader of the description.
// Whatever is accepted must stay inside the limits, build into a menu whose items carry the
// request's prefix and the page's ids unchanged, and log as valid UTF-8.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/popup_args.h"
#include "base/strict_json.h"
#include "base/utf8.h"
#include "shell/popup.h"
#include "shell/popup_items.h"

namespace {

using namespace vemo;
using shell::popup::PopupLimits;

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "popup_description_fuzz: %s %.*s\n", what,
               // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the precision bounds it
               static_cast<int>(std::min<size_t>(detail.size(), 200)), detail.data());
  std::abort();
}

void check_text(const std::string& text) {
  if (base::first_chars(text, PopupLimits::kTextChars).size() != text.size()) {
    fail("accepted a text over the limit");
  }
  const std::string quoted = shell::popup::debug_quoted(text);
  if (!base::is_valid_utf8(quoted) || quoted.front() != '"' || quoted.back() != '"') {
    fail("log form is not a quoted UTF-8 text", quoted);
  }
}

// Walks the description beside the menu built from it; returns the entries seen.
size_t check(const std::vector<shell::popup::PopupMenuEntry>& entries,
             const std::vector<vemo::host::MenuEntry>& built, size_t level) {
  using namespace shell::popup;
  if (level > PopupLimits::kDepth) fail("accepted nesting beyond the limit");
  size_t seen = entries.size();
  size_t b = 0;
  for (const auto& entry : entries) {
    if (const auto* item = std::get_if<PopupItem>(&entry.value)) {
      check_text(item->id);
      if (item->text.find('\0') != std::string::npos) fail("accepted a NUL in a text");
      const auto& native = built.at(b++);
      const std::string& id = item->checked ? std::get<host::CheckMenuItem>(native.value).id
                                            : std::get<host::MenuItem>(native.value).id;
      if (id != "popup:1:" + item->id) fail("native id does not carry the page's id", id);
    } else if (std::holds_alternative<PopupSeparator>(entry.value)) {
      if (!std::holds_alternative<host::MenuSeparator>(built.at(b++).value)) fail("separator");
    } else if (const auto* submenu = std::get_if<PopupSubmenu>(&entry.value)) {
      const auto& native = std::get<host::Submenu>(built.at(b++).value);
      if (native.title != submenu->text) fail("submenu title");
      seen += check(submenu->items, native.items, level + 1);
    } else if (const auto* predefined = std::get_if<PopupPredefined>(&entry.value)) {
      const std::string& name = predefined->item;
      if (name == "Cut" || name == "Copy" || name == "Paste" || name == "Undo" || name == "Redo" ||
          name == "SelectAll") {
        if (!std::holds_alternative<host::PredefinedMenuItem>(built.at(b++).value)) {
          fail("predefined");
        }
      }
    }
  }
  if (b != built.size()) fail("the menu has entries the description does not");
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Whatever the bytes, the log's form of them is quoted, valid UTF-8.
  const std::string quoted = shell::popup::debug_quoted(input);
  if (!base::is_valid_utf8(quoted)) fail("log form is not UTF-8", quoted);

  auto parsed = base::parse_json_strict(input);
  if (!parsed) return 0;
  auto args = app::read_show_popup_menu_args(*parsed);
  if (!args) {
    if (!args.error().starts_with("invalid args `")) fail("not an argument error", args.error());
    return 0;
  }
  auto built = shell::popup::build_popup_items(1, args->items);
  if (!built) fail("an accepted description does not build", built.error());
  if (check(args->items, *built, 1) > PopupLimits::kEntries) fail("accepted too many entries");
  return 0;
}
