// Test programs do not sit in a bundle: the updater loads the build's transfer module.
#include "services/updater/transfer_module.h"

namespace {

[[maybe_unused]] const bool kTransferModuleSet =
    (vemo::updater::set_transfer_module_path(VEMO_BUILD_DIR "/helpers/libvemo-transfer.so"), true);

}  // namespace
