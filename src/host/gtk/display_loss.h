#pragma once
// The X server going away (killed, or the session ended). Kept apart because Xlib's headers
// define macros (Status, None, ...) that clash with the host's names.
#include <gdk/gdk.h>

namespace vemo::host::gtk {

// On an X11 display: `on_lost` runs on the main thread when the connection breaks and returns
// the code to end the process with (it ends right after). Other displays: nothing.
void on_display_loss(GdkDisplay* display, int (*on_lost)());

}  // namespace vemo::host::gtk
