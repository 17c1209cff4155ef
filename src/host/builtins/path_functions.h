#pragma once
// POSIX path strings, lexically: no file is looked at. Paths are byte strings; '/' and '.' are
// ASCII and never part of a multi-byte UTF-8 character, so any bytes around them pass unchanged.
#include <span>
#include <string>
#include <string_view>

namespace vemo::host::builtins::path {

bool is_absolute(std::string_view path);

// The last component, trailing slashes ignored: "/a/b/" -> "b", "/" -> "/", "" -> "". `suffix`
// is removed from the end when it is there and is not the whole component ("a.txt", ".txt" ->
// "a").
std::string basename(std::string_view path, std::string_view suffix = {});

// Everything before the last component: "/a/b/" -> "/a", "a" -> ".", "/a" -> "/", "" -> ".".
std::string dirname(std::string_view path);

// The last component's extension without its dot: "a.tar.gz" -> "gz"; "" for none, for a name
// that only starts with a dot (".profile") and for one that ends with it ("a.").
std::string extname(std::string_view path);

// Repeated slashes and "." removed, ".." taken back lexically ("/.." is "/"; a relative path
// keeps its leading ".."), one trailing slash kept; "" -> ".".
std::string normalize(std::string_view path);

// The parts joined with "/" and normalized; empty parts are skipped; nothing -> ".".
std::string join(std::span<const std::string> parts);

// The absolute path the parts name, read right to left up to the first absolute one, else below
// `cwd`; normalized, without a trailing slash.
std::string resolve(std::span<const std::string> parts, std::string_view cwd);

}  // namespace vemo::host::builtins::path
