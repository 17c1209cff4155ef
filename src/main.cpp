#include "app/run.h"
#include "host/gtk/gtk_app.h"

int main() {
  return vemo::app::run(vemo::host::gtk::GtkApp::create);
}
