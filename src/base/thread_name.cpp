/*
 * Keeps each thread's given name in thread-local storage and the main thread's id in an atomic
 * that any thread can read.
 */
#include "base/thread_name.h"

#include <pthread.h>

#include <atomic>
#include <thread>

namespace vemo::base {
namespace {
thread_local std::optional<std::string> tls_name;
// Until mark_main_thread runs, this holds the id of no thread, so is_main_thread is false
// everywhere.
std::atomic<std::thread::id> main_thread_id{};
}  // namespace

void name_this_thread(std::string_view name) {
  tls_name = std::string(name);
  // The name is cut to 15 bytes to fit the kernel's limit of 16, the terminating NUL included.
  const std::string kernel_name(name.substr(0, 15));
  pthread_setname_np(pthread_self(), kernel_name.c_str());
}

std::optional<std::string> this_thread_name() {
  return tls_name;
}

std::string thread_label() {
  if (tls_name) return *tls_name;
  return is_main_thread() ? "main" : "<unnamed>";
}

void mark_main_thread() {
  main_thread_id.store(std::this_thread::get_id());
}

bool is_main_thread() {
  return main_thread_id.load() == std::this_thread::get_id();
}

}  // namespace vemo::base
