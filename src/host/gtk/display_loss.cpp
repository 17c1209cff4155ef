#include "host/gtk/display_loss.h"

#include <gdk/gdkx.h>
#include <unistd.h>

namespace vemo::host::gtk {
namespace {

int (*lost_handler)() = nullptr;

// Xlib ends the process as soon as this returns, and GDK's own handler exits with 1 before the
// program could stop its server; so the exit path runs in here and the process ends with its code.
int on_io_error(Display*) {
  _exit(lost_handler ? lost_handler() : 0);
}

}  // namespace

void on_display_loss(GdkDisplay* display, int (*on_lost)()) {
  if (!GDK_IS_X11_DISPLAY(display)) return;
  lost_handler = on_lost;
  XSetIOErrorHandler(on_io_error);
}

}  // namespace vemo::host::gtk
