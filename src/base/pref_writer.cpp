/*
 * Turns a PrefValue tree into indented JSON text, recursing through arrays and objects with a
 * depth that sets the indentation. Strings are escaped byte by byte and checked as UTF-8; the
 * first invalid one stops the walk, and error_ carries the reason back through document as a
 * failed Result.
 */
#include "base/pref_writer.h"

#include <fmt/format.h>
#include <glib.h>

namespace vemo::base {
namespace {

class Writer {
 public:
  Result<std::string> document(const PrefValue& value) {
    if (!write(value, 0)) return fail(error_);
    return std::move(out_);
  }

 private:
  void newline(int depth) {
    out_ += '\n';
    // Two spaces per level: a member at depth 2 gets a newline and four spaces.
    out_.append(static_cast<size_t>(depth) * 2, ' ');
  }

  bool write_string(std::string_view text) {
    out_ += '"';
    size_t run_start = 0;
    // Checks and copies the plain bytes since the last escaped one; checking per run works because
    // escapes fall only on ASCII bytes, never inside a multibyte character.
    auto flush = [&](size_t end) {
      const std::string_view run = text.substr(run_start, end - run_start);
      if (!g_utf8_validate(run.data(), static_cast<gssize>(run.size()), nullptr)) {
        error_ = "a string is not valid UTF-8";
        return false;
      }
      out_ += run;
      return true;
    };
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      if (!flush(i)) return false;
      run_start = i + 1;
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          out_ += fmt::format("\\u{:04x}", c);
      }
    }
    if (!flush(text.size())) return false;
    out_ += '"';
    return true;
  }

  bool write(const PrefValue& value, int depth) {
    switch (value.kind) {
      case PrefValue::Kind::Null:
        out_ += "null";
        return true;
      case PrefValue::Kind::Boolean:
        out_ += value.boolean ? "true" : "false";
        return true;
      case PrefValue::Kind::Number:
        // The stored text goes out unchanged, so a number parsed by parse_pref_json comes back
        // byte for byte.
        out_ += value.text;
        return true;
      case PrefValue::Kind::String:
        return write_string(value.text);
      case PrefValue::Kind::Array:
        // Empty containers stay on one line as [] or {}; others put each element on its own line.
        if (value.items.empty()) {
          out_ += "[]";
          return true;
        }
        out_ += '[';
        for (size_t i = 0; i < value.items.size(); ++i) {
          if (i > 0) out_ += ',';
          newline(depth + 1);
          if (!write(value.items[i], depth + 1)) return false;
        }
        newline(depth);
        out_ += ']';
        return true;
      case PrefValue::Kind::Object:
        if (value.members.empty()) {
          out_ += "{}";
          return true;
        }
        out_ += '{';
        // Written in stored order, so the sorted output relies on the members having been kept
        // sorted.
        for (size_t i = 0; i < value.members.size(); ++i) {
          if (i > 0) out_ += ',';
          newline(depth + 1);
          if (!write_string(value.members[i].key)) return false;
          out_ += ": ";
          if (!write(value.members[i].value, depth + 1)) return false;
        }
        newline(depth);
        out_ += '}';
        return true;
    }
    return true;
  }

  std::string out_;
  std::string error_;
};

}  // namespace

Result<std::string> serialize_preferences(const PrefValue& value) {
  return Writer().document(value);
}

}  // namespace vemo::base
