#pragma once
// JSON as the program's own small files hold it. The program changes one member at a time and
// writes the document back, so a value it does not understand must come back exactly as it was
// read: numbers keep the text they were written with (a 30-digit integer or a long fraction is
// never squeezed through a double), strings their exact content.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vemo::base {

struct PrefMember;

struct PrefValue {
  enum class Kind : uint8_t { Null, Boolean, Number, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  // A string's content (UTF-8), or a number's text exactly as written.
  std::string text;
  std::vector<PrefValue> items;
  // An object's members in ascending byte order of their keys, each key once.
  std::vector<PrefMember> members;

  static PrefValue string(std::string content);
  static PrefValue integer(int64_t number);
  static PrefValue object();

  bool is_object() const { return kind == Kind::Object; }
  bool is_string() const { return kind == Kind::String; }
  // A number written without fraction or exponent.
  bool is_integer() const;

  // The member's value, or null when this is no object or has no such member.
  const PrefValue* find(std::string_view key) const;
  // Adds or replaces a member of an object, keeping the byte order of the keys.
  void set(std::string_view key, PrefValue value);

  bool operator==(const PrefValue& other) const;
};

struct PrefMember {
  std::string key;
  PrefValue value;
  bool operator==(const PrefMember& other) const = default;
};

// Nesting deeper than this is refused: no file of the program's comes near it, and a hostile file
// must not exhaust the stack.
inline constexpr int kMaxPrefDepth = 128;

// One JSON value (RFC 8259, UTF-8; a leading byte order mark is skipped) with nothing but white
// space around it. When a key repeats, its last value counts.
[[nodiscard]] Result<PrefValue> parse_pref_json(std::string_view text);

}  // namespace vemo::base
