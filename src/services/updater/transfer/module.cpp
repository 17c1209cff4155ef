// The transfer module's entry point: the table the program looks up by name after loading it.
#include "config/app_config.h"
#include "services/updater/transfer/transfer.h"
#include "services/updater/transfer_module.h"

namespace {

const vemo::updater::TransferModule kModule{
    .abi = vemo::updater::kTransferModuleAbi,
    .version = vemo::config::kVersion,
    .fetch_text = vemo::updater::transfer::fetch_text,
    .fetch_to_file = vemo::updater::transfer::fetch_to_file,
    .unpack_archive = vemo::updater::transfer::unpack_archive,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const vemo::updater::TransferModule*
vemo_transfer_module() {
  return &kModule;
}
