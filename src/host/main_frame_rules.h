#pragma once
// Which frame navigates is known only inside WebKit. Its content rules know it ("load-context"),
// so the main frame's guard is written as content rules: every document the main frame would
// load outside the addresses it keeps is blocked before its request leaves, and WebKit reports
// the blocked load; documents of frames are never touched.
#include <string>
#include <string_view>

namespace vemo::host {

// What the main frame keeps for a window that first shows `url`: every address starting with the
// origin of an http(s) URL followed by '/', or else `url` itself. Empty when `url` cannot be
// parsed.
std::string kept_prefix(std::string_view url);

// The content rules (WebKit's JSON rule list) that block every top-frame document except those
// whose address starts with `prefix` and about:blank and about:srcdoc.
std::string main_frame_rules(std::string_view prefix);

// Whether the rules keep `url` in the main frame: the same test, on the host's side.
bool main_frame_keeps(std::string_view prefix, std::string_view url);

// `text` as a content-rule pattern that matches exactly it.
std::string pattern_literal(std::string_view text);

}  // namespace vemo::host
