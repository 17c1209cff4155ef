#pragma once
// What every in-process test of the GTK backend starts and ends with.
#include <filesystem>

#include "host/app.h"

namespace vemo::test {

// A builder whose application sees `home` as HOME and no other variable, so that every file it
// writes lands below `home`.
host::Builder builder_at_home(const std::filesystem::path& home);

// Creates the GTK application from `builder` and runs it to its end: its exit code, or -1 with a
// test failure when it cannot start.
int run_gtk_app(host::Builder builder);

}  // namespace vemo::test
