#pragma once

// Noticing that the display is gone (the user's session ended, the display
// server stopped). The toolkit ends the process at once, without a word and
// without the program's own end, when it loses its display; this gives the
// program the moment first.

#include <gdk/gdk.h>

namespace velorin {

// Calls `on_lost` once when the connection to `display` is lost, on the
// thread that notices it, before the toolkit can end the process. `on_lost`
// must end the process itself: the toolkit cannot go on without its
// display. On X11 the library's connection-error handler is replaced; on
// Wayland the connection's socket is watched ahead of the toolkit's own
// events. Call once, on the main thread, after the display is open.
void watch_display_loss(GdkDisplay* display, void (*on_lost)());

// The display's name, as `watch_display_loss` was given it ("" before).
const char* watched_display_name();

}  // namespace velorin
