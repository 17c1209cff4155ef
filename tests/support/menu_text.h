#pragma once
// Host menus written out as one line of text, so that tests can compare whole menus at once.
#include <string>
#include <vector>

#include "host/menu.h"

namespace vemo::test {

// Items are separated by " | ", submenus are "Title[...]", disabled entries end in "(off)":
//   item popup:1:a "A" | check popup:1:b "B" on | --- | Copy "Copy it" | Sub[item ...]
std::string menu_text(const std::vector<host::MenuEntry>& entries);

}  // namespace vemo::test
