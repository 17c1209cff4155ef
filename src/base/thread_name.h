#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vemo::base {

// Names the calling thread, both for the fatal-error record and for tools such as top and gdb
// (the kernel keeps only the first 15 bytes of the latter).
void name_this_thread(std::string_view name);

// The name given with name_this_thread, if any.
std::optional<std::string> this_thread_name();

// The name given with name_this_thread, else "main" on the main thread and "<unnamed>" elsewhere.
std::string thread_label();

// Marks the calling thread as the main thread; call once, first thing in the program.
void mark_main_thread();
bool is_main_thread();

}  // namespace vemo::base
