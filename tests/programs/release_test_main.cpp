// The program as built, but with its release channel taken from the environment
// (VEMO_TEST_UPDATER_ENDPOINT, VEMO_TEST_UPDATER_PUBKEY) and its version from the file
// "release-version" in its resource folder when there is one: the GUI tests point it at a release
// host and a key they made, and tell the releases they make apart. Only the tests build this; the
// shipped program has no such override.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/run.h"
#include "config/app_config.h"
#include "host/gtk/gtk_app.h"

namespace {

void take_release_version(vemo::config::AppConfig& config) {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  std::ifstream file(executable.parent_path().parent_path() / "lib/vemo-agent/release-version");
  std::string text;
  if (!file || !std::getline(file, text)) return;
  if (vemo::config::parse_version(text)) config.version_text = text;
}

}  // namespace

int main(int argc, char** argv) {
  return vemo::app::run(
      {argv, argv + argc}, [](vemo::host::Builder builder, vemo::host::Context context) {
        if (const char* endpoint = std::getenv("VEMO_TEST_UPDATER_ENDPOINT")) {
          context.config.updater.endpoint = endpoint;
        }
        if (const char* pubkey = std::getenv("VEMO_TEST_UPDATER_PUBKEY")) {
          context.config.updater.pubkey = pubkey;
        }
        take_release_version(context.config);
        return vemo::host::gtk::GtkApp::create(std::move(builder), std::move(context));
      });
}
