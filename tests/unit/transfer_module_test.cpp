// The updater's transfer module is loaded on first use; a module that is missing, damaged or of
// another kind is a clear error, never a crash. Each case runs in a fresh process, since a loaded
// module stays for the rest of the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "config/app_config.h"
#include "services/updater/transfer_module.h"
#include "support/temp_dir.h"

namespace vemo::updater {
namespace {

[[noreturn]] void load_and_report(const std::filesystem::path& path) {
  set_transfer_module_path(path);
  auto module = transfer_module();
  std::fputs(module ? "loaded" : module.error().c_str(), stderr);
  std::exit(module ? 0 : 3);
}

TEST(TransferModule, AFaultyModuleIsAClearError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir dir;
  const auto text = dir.path() / "libvemo-transfer.so";
  std::ofstream(text) << "not a library\n";
  const std::string prefix = "the program's download module ";
  EXPECT_EXIT(load_and_report("/nonexistent/libvemo-transfer.so"), testing::ExitedWithCode(3),
              prefix + "/nonexistent/libvemo-transfer.so cannot be loaded: .*No such file");
  EXPECT_EXIT(load_and_report(text), testing::ExitedWithCode(3),
              prefix + ".* cannot be loaded: .*");
  // A library, but not the module.
  EXPECT_EXIT(load_and_report("/lib/x86_64-linux-gnu/libz.so.1"), testing::ExitedWithCode(3),
              prefix + "/lib/x86_64-linux-gnu/libz.so.1 cannot be loaded: it is not the download " +
                  "module of version " + std::string(config::kVersion));
  EXPECT_EXIT(load_and_report(VEMO_BUILD_DIR "/helpers/libvemo-transfer.so"),
              testing::ExitedWithCode(0), "loaded");
}

}  // namespace
}  // namespace vemo::updater
