/*
 * Parses JSON text into PrefValue trees whose numbers keep their written text, and looks up or
 * sets members of objects kept in ascending key order. Parser walks the text with one byte cursor,
 * pos_; each parse step returns false after refuse has stored an error naming the cursor offset,
 * and document turns that into a failed Result. Objects are sorted and stripped of repeated keys
 * when their closing brace is read, which is what lets find and set use binary search.
 */
#include "base/pref_json.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>

namespace vemo::base {

PrefValue PrefValue::string(std::string content) {
  PrefValue value;
  value.kind = Kind::String;
  value.text = std::move(content);
  return value;
}

// The text is the decimal form, so integer(-42) carries "-42" and is_integer holds for it.
PrefValue PrefValue::integer(int64_t number) {
  PrefValue value;
  value.kind = Kind::Number;
  value.text = std::to_string(number);
  return value;
}

PrefValue PrefValue::object() {
  PrefValue value;
  value.kind = Kind::Object;
  return value;
}

bool PrefValue::is_integer() const {
  // Judged by the text alone: "10" and "-0" count, "1.0" and "1e3" do not, and size is never
  // checked, so a 30-digit integer counts too.
  return kind == Kind::Number && text.find_first_of(".eE") == std::string::npos;
}

namespace {

// Binary search, valid only because members stay in ascending key order; it gives the first member
// whose key is not less than key.
auto lower_bound(const std::vector<PrefMember>& members, std::string_view key) {
  return std::lower_bound(members.begin(), members.end(), key,
                          [](const PrefMember& m, std::string_view k) { return m.key < k; });
}

}  // namespace

const PrefValue* PrefValue::find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  auto it = lower_bound(members, key);
  // The found position needs an exact key match; otherwise it is only where the key would be
  // inserted.
  return it != members.end() && it->key == key ? &it->value : nullptr;
}

void PrefValue::set(std::string_view key, PrefValue value) {
  // The helper takes a const vector and so yields a const iterator; its distance from cbegin
  // rebuilds a mutable iterator at the same place.
  auto it = members.begin() + (lower_bound(members, key) - members.cbegin());
  if (it != members.end() && it->key == key) {
    it->value = std::move(value);
  } else {
    // Inserting at the search position keeps the order with no re-sort: with keys a and c, setting
    // b puts it between them.
    members.insert(it, PrefMember{std::string(key), std::move(value)});
  }
}

bool PrefValue::operator==(const PrefValue& other) const {
  // Every field is compared whatever the kind, so numbers compare by text and 1.0 differs from
  // 1.00.
  return kind == other.kind && boolean == other.boolean && text == other.text &&
         items == other.items && members == other.members;
}

namespace {

// Byte order of the keys; of members with the same key only the last one stays.
void sort_members(std::vector<PrefMember>& members) {
  // Stable, so members with equal keys keep their input order and the loop below keeps the last
  // one. Example: keys b, a, b2 (a second b) sort to a, b, b2; the first b is skipped because the
  // next key is the same, leaving a, b2.
  std::stable_sort(members.begin(), members.end(),
                   [](const PrefMember& a, const PrefMember& b) { return a.key < b.key; });
  size_t kept = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    // Compacts in place; kept never passes i, so no member is overwritten before it has been
    // looked at.
    if (kept != i) members[kept] = std::move(members[i]);
    ++kept;
  }
  members.resize(kept);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<PrefValue> document() {
    // The byte order mark is skipped, but error offsets still count its three bytes.
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    PrefValue value;
    if (!parse_value(value, 0)) return fail(error_);
    skip_space();
    if (pos_ != text_.size()) return fail(at("unexpected text after the value"));
    return value;
  }

 private:
  // Error texts carry the cursor, e.g. "invalid literal at byte 7".
  std::string at(std::string_view what) const { return fmt::format("{} at byte {}", what, pos_); }

  bool refuse(std::string_view what) {
    error_ = at(what);
    return false;
  }

  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    // substr stops at the end of the text, so a truncated "tru" compares unequal and is refused
    // rather than read past the end.
    if (text_.substr(pos_, word.size()) != word) return refuse("invalid literal");
    pos_ += word.size();
    return true;
  }

  bool parse_value(PrefValue& out, int depth) {
    skip_space();
    if (pos_ >= text_.size()) return refuse("unexpected end of text");
    // The first byte picks the kind; anything else goes to parse_number, which refuses a
    // non-number as "invalid value".
    switch (text_[pos_]) {
      case 'n':
        out.kind = PrefValue::Kind::Null;
        return literal("null");
      case 't':
        out.kind = PrefValue::Kind::Boolean;
        out.boolean = true;
        return literal("true");
      case 'f':
        out.kind = PrefValue::Kind::Boolean;
        return literal("false");
      case '"':
        out.kind = PrefValue::Kind::String;
        return parse_string(out.text);
      case '[':
        out.kind = PrefValue::Kind::Array;
        return parse_array(out, depth + 1);
      case '{':
        out.kind = PrefValue::Kind::Object;
        return parse_object(out, depth + 1);
      default:
        out.kind = PrefValue::Kind::Number;
        return parse_number(out.text);
    }
  }

  bool digits() {
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  bool parse_number(std::string& out) {
    const size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    // A leading zero stands alone: for "012" only "0" is taken, and the "12" left over is then
    // refused by the caller.
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return refuse("invalid value");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return refuse("invalid number");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return refuse("invalid number");
    }
    // The number is the exact slice of input, so "-1.50E+3" stays that text.
    out.assign(text_.substr(start, pos_ - start));
    return true;
  }

  bool hex4(uint32_t& out) {
    // Fewer than four bytes left is an error; pos_ never passes the end here, so the subtraction
    // cannot wrap.
    if (text_.size() - pos_ < 4) return refuse("invalid escape");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      // Each digit shifts in four bits: "00e9" builds 0xE9.
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return refuse("invalid escape");
      }
    }
    return true;
  }

  bool escape(std::string& out) {
    if (pos_ >= text_.size()) return refuse("unterminated string");
    const char c = text_[pos_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return refuse("invalid escape");
    }
    uint32_t code = 0;
    if (!hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return refuse("lone low surrogate");
    if (code >= 0xD800 && code <= 0xDBFF) {
      uint32_t low = 0;
      if (text_.substr(pos_, 2) != "\\u") return refuse("lone high surrogate");
      pos_ += 2;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return refuse("lone high surrogate");
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    // g_unichar_to_utf8 writes at most six bytes and returns how many; nothing is null-terminated.
    char utf8[6];
    out.append(utf8, static_cast<size_t>(g_unichar_to_utf8(code, utf8)));
    return true;
  }

  bool parse_string(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      // A run of plain bytes up to the next quote, escape or control character.
      const size_t start = pos_;
      // Bytes from 0x80 up belong to the run, so multibyte characters are copied whole.
      while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\\' &&
             static_cast<unsigned char>(text_[pos_]) >= 0x20) {
        ++pos_;
      }
      const std::string_view run = text_.substr(start, pos_ - start);
      // Checking a run at once is enough: runs end only at ASCII bytes, never inside a multibyte
      // character.
      if (!g_utf8_validate(run.data(), static_cast<gssize>(run.size()), nullptr)) {
        // The reported offset is where the bad run starts, not the bad byte itself.
        pos_ = start;
        return refuse("invalid UTF-8 in string");
      }
      out += run;
      if (pos_ >= text_.size()) return refuse("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') return refuse("control character in string");
      if (!escape(out)) return false;
    }
  }

  bool parse_array(PrefValue& out, int depth) {
    // The outermost bracket has depth 1, so 128 levels pass and a 129th is refused.
    if (depth > kMaxPrefDepth) return refuse("nested too deeply");
    ++pos_;
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      // The element is appended first and filled in place.
      if (!parse_value(out.items.emplace_back(), depth)) return false;
      skip_space();
      if (pos_ >= text_.size()) return refuse("unterminated array");
      const char c = text_[pos_++];
      if (c == ']') return true;
      if (c != ',') return refuse("expected ',' or ']'");
    }
  }

  bool parse_object(PrefValue& out, int depth) {
    if (depth > kMaxPrefDepth) return refuse("nested too deeply");
    ++pos_;
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      skip_space();
      if (pos_ >= text_.size() || text_[pos_] != '"') return refuse("expected a key");
      std::string key;
      if (!parse_string(key)) return false;
      skip_space();
      if (pos_ >= text_.size() || text_[pos_] != ':') return refuse("expected ':'");
      ++pos_;
      // Members are appended in input order, repeated keys included; sorting waits for the closing
      // brace.
      PrefMember& member = out.members.emplace_back();
      member.key = std::move(key);
      if (!parse_value(member.value, depth)) return false;
      skip_space();
      if (pos_ >= text_.size()) return refuse("unterminated object");
      const char c = text_[pos_++];
      if (c == '}') {
        sort_members(out.members);
        return true;
      }
      if (c != ',') return refuse("expected ',' or '}'");
    }
  }

  // A view: the Parser must not outlive the text it was given.
  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

Result<PrefValue> parse_pref_json(std::string_view text) {
  return Parser(text).document();
}

}  // namespace vemo::base
