#pragma once
// The display's input seat, asked for before anything that needs the pointer or (on Wayland) the
// clipboard. A compositor without input devices, a headless one in particular, offers no seat at
// all, and GDK dereferences the missing seat inside its pointer, grab and selection calls.
#include <gtk/gtk.h>

#include <string_view>

#include "base/result.h"

namespace vemo::host::gtk {

inline constexpr std::string_view kNoInputSeat = "the display has no input seat";

inline Result<GdkSeat*> input_seat(GdkDisplay* display) {
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  if (!seat) return fail(std::string(kNoInputSeat));
  return seat;
}

// A seat may have a keyboard or a touch screen and no pointer.
inline Result<GdkDevice*> seat_pointer(GdkDisplay* display) {
  GdkSeat* seat = VEMO_TRY(input_seat(display));
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  if (!pointer) return fail("the display has no pointer");
  return pointer;
}

}  // namespace vemo::host::gtk
