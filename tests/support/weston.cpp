/*
 * Starts a weston compositor under env with its own private XDG_RUNTIME_DIR and a chosen socket
 * name. It counts as ready once the socket file appears in that folder within 10 s.
 * program_options hands the same runtime folder and socket to the program.
 */
#include "support/weston.h"

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

namespace vemo::test {

Weston::Weston(std::vector<std::string> backend_args, std::string socket, bool without_x)
    : socket_(std::move(socket)), without_x_(without_x) {
  // Wayland wants the runtime folder private to its user.
  ::chmod(runtime_.path().c_str(), 0700);
  // Running through env sets XDG_RUNTIME_DIR for weston alone, leaving the test's own environment
  // unchanged.
  std::vector<std::string> argv{"env", "XDG_RUNTIME_DIR=" + runtime_.path().string(), "weston"};
  argv.insert(argv.end(), backend_args.begin(), backend_args.end());
  argv.insert(argv.end(), {"--no-config", "--socket=" + socket_, "--idle-time=0"});
  weston_ = std::make_unique<ChildProcess>(argv, runtime_.path() / "weston.out",
                                           runtime_.path() / "weston.log", SIGTERM);
  ready_ = wait_until([&] { return std::filesystem::exists(runtime_.path() / socket_); }, 10s);
}

std::string Weston::log() const {
  return read_file(runtime_.path() / "weston.log");
}

AppOptions Weston::program_options() const {
  AppOptions options{.env = {{"GDK_BACKEND", "wayland"},
                             {"WAYLAND_DISPLAY", socket_},
                             {"XDG_RUNTIME_DIR", runtime_.path().string()}}};
  // With `without_x`, DISPLAY is removed from the program's environment, so only the Wayland
  // settings remain.
  if (without_x_) options.unset_env = {"DISPLAY"};
  return options;
}

}  // namespace vemo::test
