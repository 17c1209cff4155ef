/*
 * Builds the text of the login item's files as pure functions: an XDG autostart entry, whose Exec
 * value passes through the two escaping layers of exec_argument, and a launchd property list,
 * whose strings pass through XML escaping. entry_enabled reads an entry back with GLib's key-file
 * parser to tell whether the desktop still starts it. Every name, icon, path or argument is run
 * through check_text first, so text that is not UTF-8 or holds a control character yields an error
 * instead of a file.
 */
#include "services/login_item.h"

#include <glib.h>

#include "base/xml_escape.h"

namespace vemo::services::login_item {
namespace {

namespace fs = std::filesystem;

// Text every file here can hold: UTF-8 without control characters (a tab is one too: neither an
// "Exec" value nor a path in a property list needs it, and both would change its meaning).
Status check_text(std::string_view text) {
  // Given an explicit length, g_utf8_validate also fails on a NUL byte inside the view; the loop
  // below then catches the remaining control bytes, DEL included.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return fail("the path is not valid UTF-8: " + std::string(text));
  }
  // Read as unsigned so that the bytes of multibyte characters (0x80 and up) are not negative and
  // pass the test.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return fail("the path holds a control character");
  }
  return {};
}

// Characters after which an "Exec" argument must be quoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
// Characters a quoted argument escapes with a backslash.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

}  // namespace

Result<std::string> exec_argument(std::string_view argument) {
  if (auto valid = check_text(argument); !valid) return fail(valid.error());
  std::string quoted;
  // An empty argument is quoted so it stays one argument, as "", instead of vanishing from the
  // command line.
  const bool quote =
      argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  if (quote) quoted += '"';
  for (char c : argument) {
    // First layer: for "/opt/a$b" the "$" is reserved, so quoting gives "/opt/a\$b" inside double
    // quotes.
    if (quote && kEscapedInQuotes.find(c) != std::string_view::npos) quoted += '\\';
    quoted += c;
  }
  if (quote) quoted += '"';
  // The general escapes of a string value apply before the quoting rule is read, so every
  // backslash is written twice; "%" would start a field code.
  std::string value;
  // Second layer, over the quoted text: "/opt/a\$b" becomes "/opt/a\\$b", and a path such as
  // "/x/50%" (no reserved character, so unquoted) becomes "/x/50%%".
  for (char c : quoted) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '%') {
      value += "%%";
    } else {
      value += c;
    }
  }
  return value;
}

fs::path autostart_entry_path(const fs::path& config_dir, std::string_view name) {
  return config_dir / "autostart" / (std::string(name) + ".desktop");
}

Result<std::string> autostart_entry(std::string_view name, const fs::path& program,
                                    std::string_view icon) {
  auto exec = VEMO_TRY(exec_argument(program.native()));
  // An empty name is refused just like a name that fails check_text.
  if (auto valid = check_text(name); !valid || name.empty()) {
    return fail("the login item's name cannot be written");
  }
  if (auto valid = check_text(icon); !valid) return fail("the login item's icon cannot be written");
  // With no icon the Icon key is left out entirely rather than written empty.
  const std::string icon_line = icon.empty() ? "" : "Icon=" + std::string(icon) + "\n";
  // The launch argument follows the program unquoted: "--autostart" holds no reserved character.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         std::string(name) +
         "\n"
         "Exec=" +
         exec + " " + std::string(kLaunchArgument) +
         "\n"
         "Terminal=false\n" +
         icon_line + "X-GNOME-Autostart-enabled=true\n";
}

bool entry_enabled(std::string_view text) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  // Text that does not parse as a key file counts as an entry that is off.
  if (!g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    return false;
  }
  // A key that is missing or not a boolean makes g_key_file_get_boolean report an error, and the
  // fallback is used; so an entry with neither key is on.
  const auto flag = [&](const char* key, bool fallback) {
    g_autoptr(GError) error = nullptr;
    const gboolean value = g_key_file_get_boolean(file, "Desktop Entry", key, &error);
    return error ? fallback : static_cast<bool>(value);
  };
  // Without the [Desktop Entry] group the text is no autostart entry at all, so it counts as off.
  if (!g_key_file_has_group(file, "Desktop Entry")) return false;
  return !flag("Hidden", false) && flag("X-GNOME-Autostart-enabled", true);
}

fs::path launch_agent_path(const fs::path& home, std::string_view name) {
  return home / "Library" / "LaunchAgents" / (std::string(name) + ".plist");
}

Result<std::string> launch_agent_plist(std::string_view label, const fs::path& program,
                                       std::span<const std::string_view> arguments) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n";
  // Appends only after the check succeeds; on an error the partly built text is dropped along with
  // the failure.
  const auto string_element = [&](std::string_view indent, std::string_view value) -> Status {
    if (auto valid = check_text(value); !valid) return valid;
    text += std::string(indent) + "<string>" + base::xml_escape(value) + "</string>\n";
    return {};
  };
  text += "  <key>Label</key>\n";
  if (auto ok = string_element("  ", label); !ok) return fail(ok.error());
  text += "  <key>AssociatedBundleIdentifiers</key>\n  <array/>\n";
  text += "  <key>ProgramArguments</key>\n  <array>\n";
  // The program is the first element of ProgramArguments, followed by each argument in the order
  // of the span.
  if (auto ok = string_element("    ", program.native()); !ok) return fail(ok.error());
  for (std::string_view argument : arguments) {
    if (auto ok = string_element("    ", argument); !ok) return fail(ok.error());
  }
  text += "  </array>\n  <key>RunAtLoad</key>\n  <true/>\n</dict>\n</plist>\n";
  return text;
}

}  // namespace vemo::services::login_item
