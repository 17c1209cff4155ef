#pragma once
// Keyboard access to a menu bar: each title gets a mnemonic, so that Alt and a letter open its
// menu, as in every GTK application.
#include <string>
#include <vector>

namespace vemo::host {

// The labels of a menu bar's titles, in GTK's form: "_File" marks F; a title's own underscores
// are doubled, so they show as written. The usual titles (File, Edit, View, Window, Help, ...) get
// their usual first letter before any other title chooses; every other title takes, in order, the
// first free letter that starts one of its words, else any free letter or digit of it, else none.
// Letters count as taken without regard to case; only ASCII ones are chosen.
std::vector<std::string> menu_bar_mnemonic_labels(const std::vector<std::string>& titles);

}  // namespace vemo::host
