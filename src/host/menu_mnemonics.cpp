/*
 * Picks one underscored access letter for each menu-bar title so that no two titles share a
 * letter, ignoring case, and escapes literal underscores. Well-known titles claim their first
 * letter first. Each other title then takes the first free letter that begins a word, else any
 * free letter, else none.
 */
#include "host/menu_mnemonics.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>
#include <string_view>

namespace vemo::host {
namespace {

// Titles whose mnemonic every desktop user knows; each takes its first letter.
constexpr std::array<std::string_view, 11> kUsualTitles = {
    "File",      "Edit",  "View",     "Insert", "Format", "Go",
    "Bookmarks", "Tools", "Settings", "Window", "Help"};

char folded(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool usual(std::string_view title) {
  return std::ranges::any_of(kUsualTitles, [&](std::string_view known) {
    return known.size() == title.size() &&
           std::ranges::equal(known, title, [](char a, char b) { return folded(a) == folded(b); });
  });
}

}  // namespace

std::vector<std::string> menu_bar_mnemonic_labels(const std::vector<std::string>& titles) {
  std::vector<std::optional<size_t>> marked(titles.size());
  std::set<char> taken;
  auto free_at = [&](const std::string& title, size_t at) {
    // Only ASCII letters and digits qualify; bytes of multi-byte UTF-8 characters are skipped.
    const auto c = static_cast<unsigned char>(title[at]);
    return c < 0x80 && std::isalnum(c) && !taken.contains(folded(title[at]));
  };
  auto mark = [&](size_t i, size_t at) {
    marked[i] = at;
    taken.insert(folded(titles[i][at]));
  };
  // A usual title loses its first letter only to an earlier usual title with the same initial,
  // e.g. Format after File. It then competes in the passes below.
  for (size_t i = 0; i < titles.size(); ++i) {
    if (usual(titles[i]) && free_at(titles[i], 0)) mark(i, 0);
  }
  for (size_t i = 0; i < titles.size(); ++i) {
    if (marked[i]) continue;
    const std::string& title = titles[i];
    // The word-start pass comes first: in "Open Recent", O is taken if free, then R.
    for (size_t at = 0; at < title.size() && !marked[i]; ++at) {
      const bool word_start = at == 0 || title[at - 1] == ' ';
      if (word_start && free_at(title, at)) mark(i, at);
    }
    for (size_t at = 0; at < title.size() && !marked[i]; ++at) {
      if (free_at(title, at)) mark(i, at);
    }
  }

  std::vector<std::string> labels;
  for (size_t i = 0; i < titles.size(); ++i) {
    std::string label;
    for (size_t at = 0; at < titles[i].size(); ++at) {
      // The underscore goes before the marked letter. A literal underscore is doubled so it shows
      // as itself instead of being read as a mark.
      if (marked[i] == at) label += '_';
      if (titles[i][at] == '_') label += '_';
      label += titles[i][at];
    }
    labels.push_back(std::move(label));
  }
  return labels;
}

}  // namespace vemo::host
