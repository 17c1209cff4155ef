/*
 * Passes the arguments as a list of strings and the GTK application's factory to app::run, whose
 * result is the exit status.
 */
#include "app/run.h"
#include "host/gtk/gtk_app.h"

int main(int argc, char** argv) {
  return vemo::app::run({argv, argv + argc}, vemo::host::gtk::GtkApp::create);
}
