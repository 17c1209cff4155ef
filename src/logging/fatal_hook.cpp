/*
 * Builds a one-line panic record and installs a fatal hook that appends it to the desktop log,
 * then calls whatever hook was set before. The earlier hook is only known once set_fatal_hook
 * returns, so it is stored in a shared_ptr that the new lambda already captured. The terminate
 * handler is installed last, after the hook is in place.
 */
#include "logging/fatal_hook.h"

#include <fmt/format.h>

#include "base/thread_name.h"
#include "config/app_config.h"
#include "logging/desktop_log.h"

namespace vemo::logging {

std::string format_fatal_record(const std::string& thread_name, const base::FatalInfo& info,
                                const std::string& stack_trace) {
  // With version 1.2, thread "main", no location and message "boom", the record reads PANIC v1.2
  // on thread 'main' at unknown location: boom, and the trace follows on the next line.
  return fmt::format("PANIC v{} on thread '{}' at {}: {}\n{}", config::kVersion, thread_name,
                     info.location.value_or("unknown location"),
                     info.message.value_or("non-string panic payload"), stack_trace);
}

void install_fatal_hook() {
  auto previous = std::make_shared<base::FatalHook>();
  *previous = base::set_fatal_hook([previous](const base::FatalInfo& info) {
    // Until a log folder has been remembered nothing is written, but the earlier hook still runs.
    if (auto folder = remembered_log_folder()) {
      const std::string thread = base::thread_label();
      std::string trace = base::capture_stack_trace();
      // The trace already ends in a line feed; the log adds its own.
      if (!trace.empty() && trace.back() == '\n') trace.pop_back();
      append_log_line(*folder, format_fatal_record(thread, info, trace));
    }
    if (*previous) (*previous)(info);
  });
  base::install_terminate_handler();
}

}  // namespace vemo::logging
