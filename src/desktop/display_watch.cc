#include "desktop/display_watch.h"

#include <glib-unix.h>

#include <string>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#include <wayland-client.h>
#endif

namespace velorin {

namespace {

void (*lost_handler)() = nullptr;

// Kept as text: when the display is gone, nothing of it can be asked.
std::string& display_name() {
  static auto& name = *new std::string;
  return name;
}

#ifdef GDK_WINDOWING_X11
// Xlib calls this on a broken connection, from whichever call noticed it;
// it must not return (Xlib would end the process itself).
int on_x_connection_lost(Display*) {
  lost_handler();
  return 0;
}
#endif

#ifdef GDK_WINDOWING_WAYLAND
gboolean on_wayland_hang_up(gint, GIOCondition, gpointer) {
  lost_handler();
  return G_SOURCE_REMOVE;
}
#endif

}  // namespace

void watch_display_loss(GdkDisplay* display, void (*on_lost)()) {
  if (display == nullptr || on_lost == nullptr) return;
  lost_handler = on_lost;
  if (const char* name = gdk_display_get_name(display)) display_name() = name;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    XSetIOErrorHandler(on_x_connection_lost);
    return;
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    // Ahead of the toolkit's own source on the same socket, which ends the
    // process when its read fails: a ready source of higher priority keeps
    // the lower ones from being checked in that round.
    const int fd = wl_display_get_fd(gdk_wayland_display_get_wl_display(display));
    g_unix_fd_add_full(G_PRIORITY_HIGH, fd, static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR),
                       on_wayland_hang_up, nullptr, nullptr);
  }
#endif
}

const char* watched_display_name() {
  return display_name().c_str();
}

}  // namespace velorin
