/*
 * Loads the transfer module with dlopen on first use and forwards the updater's fetch and unpack
 * calls to it. transfer_module takes the path set by set_transfer_module_path or, failing that,
 * the one in the resource folder. It loads and checks the module, then keeps the table pointer for
 * the rest of the run. module_mutex guards both that pointer and the configured path, and a path
 * set after a successful load changes nothing.
 */
#include "services/updater/transfer_module.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <mutex>
#include <optional>

#include "config/app_config.h"
#include "host/paths.h"

namespace vemo::updater {
namespace {

std::mutex module_mutex;
std::optional<std::filesystem::path> configured_path;
const TransferModule* loaded = nullptr;

Result<std::filesystem::path> module_path() {
  if (configured_path) return *configured_path;
  return VEMO_TRY(host::executable_resource_dir(config::kProgramName)) / kTransferModuleFolder /
         kTransferModuleName;
}

Result<const TransferModule*> load(const std::filesystem::path& path) {
  // Kept for the rest of the run: what it returns points into it.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // dlerror gives the reason dlopen failed.
  if (!handle) return fail(::dlerror());
  using Entry = const TransferModule* (*)();
  // A missing symbol gives a null pointer, which is refused below like a wrong table.
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, kTransferModuleSymbol));
  const TransferModule* module = entry ? entry() : nullptr;
  // Both abi and version must match, so a table laid out by another build is never called through,
  // and each function pointer must be set.
  if (!module || module->abi != kTransferModuleAbi || module->version != config::kVersion ||
      !module->fetch_text || !module->fetch_to_file || !module->unpack_archive) {
    ::dlclose(handle);
    return fail(fmt::format("it is not the download module of version {}", config::kVersion));
  }
  return module;
}

}  // namespace

void set_transfer_module_path(std::filesystem::path path) {
  std::lock_guard lock(module_mutex);
  configured_path = std::move(path);
}

Result<const TransferModule*> transfer_module() {
  std::lock_guard lock(module_mutex);
  // Once loaded, later calls return the table without reading the path or loading again.
  if (loaded) return loaded;
  auto path = module_path();
  if (!path) return fail("the program's download module cannot be found: " + path.error());
  auto module = load(*path);
  if (!module) {
    return fail(fmt::format("the program's download module {} cannot be loaded: {}", path->string(),
                            module.error()));
  }
  loaded = *module;
  return loaded;
}

Result<std::string> fetch_text(const std::string& url, const FetchLimits& limits) {
  // A load failure becomes this call's result before anything is fetched.
  return VEMO_TRY(transfer_module())->fetch_text(url, limits);
}

Status fetch_to_file(const std::string& url, int fd, const FetchLimits& limits,
                     const FetchProgress& progress) {
  return VEMO_TRY(transfer_module())->fetch_to_file(url, fd, limits, progress);
}

Status unpack_archive(int fd, const std::filesystem::path& dest, const UnpackLimits& limits) {
  return VEMO_TRY(transfer_module())->unpack_archive(fd, dest, limits);
}

}  // namespace vemo::updater
