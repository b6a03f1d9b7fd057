#include "kvX11Selection.h"

#include <X11/Xlib.h>

namespace glimmerax {

uintptr_t X11ClipboardOwner() {
  // A connection of our own: pugl's is private, and pasting is rare enough to open one.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", True);
  const ::Window owner = clipboard != None ? XGetSelectionOwner(display, clipboard) : None;
  XCloseDisplay(display);
  return static_cast<uintptr_t>(owner);
}

}  // namespace glimmerax
