#include "supervisor/identity_response.h"

#include <glib.h>

#include <vector>

#include "base/unicode_space.h"
#include "base/utf8.h"

namespace vemo::supervisor {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kInstanceHeader = "x-vemo-desktop-instance";
constexpr size_t kShownCharacters = 80;

// Splits at line feeds, dropping a carriage return before each.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool answer_complete(std::string_view received) {
  return received.size() >= kAnswerLimit || received.find(kHeadEnd) != std::string_view::npos;
}

bool identity_answer_accepted(std::string_view answer, std::string_view instance_id) {
  if (!g_utf8_validate_len(answer.data(), answer.size(), nullptr)) return false;
  const size_t head_end = answer.find(kHeadEnd);
  if (head_end == std::string_view::npos) return false;
  const auto lines = split_lines(answer.substr(0, head_end));
  if (lines.empty()) return false;
  const std::string_view status = lines.front();
  // The space after the code is required: "HTTP/1.1 2040" or a bare "HTTP/1.1 204" is refused.
  if (status.size() < 13 ||
      !(status.starts_with("HTTP/1.1 204 ") || status.starts_with("HTTP/1.0 204 "))) {
    return false;
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    if (!equals_ignoring_ascii_case(lines[i].substr(0, colon), kInstanceHeader)) continue;
    if (base::trim_unicode_whitespace(lines[i].substr(colon + 1)) == instance_id) return true;
  }
  return false;
}

std::string unaccepted_answer_text(std::string_view answer) {
  const std::string text = base::lossy_utf8(answer);
  const auto lines = split_lines(text);
  const std::string_view first = lines.empty() ? std::string_view() : lines.front();
  const std::string_view trimmed = base::trim_unicode_whitespace(first);
  if (trimmed.empty()) return "empty response";
  // The first 80 characters, not bytes.
  const std::string_view cut = base::first_chars(trimmed, kShownCharacters);
  // The text goes to the log and a dialog: control characters of the peer's (a NUL that would
  // cut the text short, a terminal escape) are shown as replacement characters.
  std::string shown;
  for (const char c : cut) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
      shown += "\xEF\xBF\xBD";
    } else {
      shown += c;
    }
  }
  return "unexpected response: " + shown;
}

}  // namespace vemo::supervisor
