// The program as built, but with its release channel taken from the environment
// (VEMO_TEST_UPDATER_ENDPOINT, VEMO_TEST_UPDATER_PUBKEY): the GUI tests point it at a release host
// and a key they made. Only the tests build this; the shipped program has no such override.
#include <cstdlib>

#include "app/run.h"
#include "host/gtk/gtk_app.h"

int main() {
  return vemo::app::run([](vemo::host::Builder builder, vemo::host::Context context) {
    if (const char* endpoint = std::getenv("VEMO_TEST_UPDATER_ENDPOINT")) {
      context.config.updater.endpoint = endpoint;
    }
    if (const char* pubkey = std::getenv("VEMO_TEST_UPDATER_PUBKEY")) {
      context.config.updater.pubkey = pubkey;
    }
    return vemo::host::gtk::GtkApp::create(std::move(builder), std::move(context));
  });
}
