/*
 * Sends explicit fatal calls and std::terminate, with or without an uncaught exception, through
 * one replaceable hook and then ends the process with kFatalExitStatus. The hook is held in a
 * function-local static guarded by a mutex. An atomic flag lets only the first report run the
 * hook, and any later one goes straight to the exit.
 */
#include "base/fatal.h"

#include <execinfo.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

#include "base/thread_name.h"

namespace vemo::base {
namespace {

void print_to_stderr(const FatalInfo& info) {
  const std::string text = fmt::format("thread '{}' failed at {}:\n{}\n", thread_label(),
                                       info.location.value_or("unknown location"),
                                       info.message.value_or("non-string panic payload"));
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

FatalHook& current_hook() {
  static FatalHook hook = print_to_stderr;
  return hook;
}

[[noreturn]] void run_hooks_and_exit(const FatalInfo& info) {
  // A second fatal error while the first is being reported (another thread, or the hook itself
  // failing) must not recurse; the first report wins and the process ends either way.
  static std::atomic_flag reporting = ATOMIC_FLAG_INIT;
  if (!reporting.test_and_set()) {
    FatalHook hook;
    {
      std::lock_guard lock(hook_mutex());
      // The hook is copied under the lock and called after the lock is released, so a hook that
      // calls set_fatal_hook does not deadlock on the non-recursive mutex.
      hook = current_hook();
    }
    if (hook) hook(info);
  }
  // _Exit skips atexit handlers and static destructors, so buffered stdio is flushed by hand
  // first.
  std::fflush(nullptr);
  std::_Exit(kFatalExitStatus);
}

[[noreturn]] void on_terminate() {
  FatalInfo info;
  // Rethrowing the pending exception is the only way to learn its type and read its text.
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      info.message = e.what();
    } catch (const std::string& s) {
      info.message = s;
    } catch (const char* s) {
      info.message = std::string(s);
    } catch (...) {
      info.message.reset();  // a thrown value of another type says nothing readable
    }
  } else {
    info.message = "std::terminate called";
  }
  run_hooks_and_exit(info);
}

}  // namespace

FatalHook set_fatal_hook(FatalHook hook) {
  std::lock_guard lock(hook_mutex());
  return std::exchange(current_hook(), std::move(hook));
}

void install_terminate_handler() {
  std::set_terminate(on_terminate);
}

void fatal(std::string_view message, std::source_location where) {
  run_hooks_and_exit(FatalInfo{
      std::string(message),
      fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column()),
  });
}

std::string capture_stack_trace() {
  void* frames[128];
  const int count = backtrace(frames, 128);
  // If backtrace_symbols fails it returns null, and each frame then prints as "?".
  char** symbols = backtrace_symbols(frames, count);
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += fmt::format("  {:2}: {}\n", i, symbols ? symbols[i] : "?");
  }
  std::free(static_cast<void*>(symbols));
  return out;
}

}  // namespace vemo::base
