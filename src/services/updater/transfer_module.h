#pragma once
// The updater's downloads (libcurl) and unpacking (libarchive) live in a module of their own,
// modules/libvemo-transfer.so in the program's resource folder, loaded the first time an update is
// checked for. TLS, LDAP, SSH and the rest of what libcurl brings cost several megabytes of memory
// in every process that loads them, and most launches never look for an update.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "services/updater/http.h"
#include "services/updater/unpack.h"

namespace vemo::updater {

// Changed whenever TransferModule changes, so that a module of another build is refused rather
// than called through the wrong layout.
inline constexpr uint32_t kTransferModuleAbi = 1;
inline constexpr std::string_view kTransferModuleName = "libvemo-transfer.so";
// Its folder in the resource folder. A folder of its own: to the packaging tools a library right
// in a folder of /usr/lib (/usr/lib/vemo-agent) is one for the system's library path, and the
// package then ran ldconfig for it at every install and removal; this module is the program's
// alone.
inline constexpr std::string_view kTransferModuleFolder = "modules";
// The one symbol the module exports: `const TransferModule* vemo_transfer_module()`.
inline constexpr const char* kTransferModuleSymbol = "vemo_transfer_module";

struct TransferModule {
  uint32_t abi = kTransferModuleAbi;
  std::string_view version;  // the program version it was built with
  Result<std::string> (*fetch_text)(const std::string& url, const FetchLimits& limits) = nullptr;
  Status (*fetch_to_file)(const std::string& url, int fd, const FetchLimits& limits,
                          const FetchProgress& progress) = nullptr;
  Status (*unpack_archive)(int fd, const std::filesystem::path& dest,
                           const UnpackLimits& limits) = nullptr;
};

// Where the module is loaded from; by default its folder in
// host::executable_resource_dir(config::kProgramName). Programs outside a bundle (the tests) name
// the build's copy.
void set_transfer_module_path(std::filesystem::path path);

// The loaded module; loads it on the first call. A failure is not remembered: a module put in
// place later is found by the next call.
[[nodiscard]] Result<const TransferModule*> transfer_module();

}  // namespace vemo::updater
